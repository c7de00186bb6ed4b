// The kept rows of the sprite sheets that frame_blit draws.
#include "frame_blit.h"

#include <memory>

namespace frame_blit {

namespace {

FrameRows describe(BITMAP *sheet, int sx) {
  FrameRows f = {};
  f.rows = sheet->h < 64 ? sheet->h : 64;
  for (int y = 0; y < f.rows; y++) {
    const unsigned char *s = sheet->line[y] + sx;
    int masked = 0;
    for (int x = 0; x < 16; x++)
      masked += s[x] == 0;
    if (masked == 0)
      f.full |= uint64_t(1) << y;
    else if (masked == 16)
      f.empty |= uint64_t(1) << y;
    f.kind[y] = masked == 0 ? FrameRows::FULL : masked == 16 ? FrameRows::EMPTY : FrameRows::MIXED;
    if (masked != 16) {
      if (f.first == f.last)
        f.first = y;
      f.last = y + 1;
    }
  }
  return f;
}

// The kept sheets.
std::vector<std::unique_ptr<SheetRows>> kept;

}  // namespace

SheetRows::SheetRows(BITMAP *sheet) : sheet_(sheet) {
  for (int sx = 0; sx + 16 <= sheet->w; sx += 16)
    frames_.push_back(describe(sheet, sx));
}

void keep_rows(BITMAP *sheet) {
  if (!sheet || !plain_memory_8(sheet))
    return;
  drop_rows(sheet);
  kept.push_back(std::make_unique<SheetRows>(sheet));
  kept_change_count++;
}

void keep_rows_of(DATAFILE *dat) {
  for (DATAFILE *d = dat; d && d->type != DAT_END; d++)
    if (d->type == DAT_BITMAP)
      keep_rows(static_cast<BITMAP *>(d->dat));
}

void drop_rows(BITMAP *sheet) {
  for (size_t i = 0; i < kept.size(); i++)
    if (kept[i]->sheet() == sheet) {
      kept.erase(kept.begin() + long(i));
      kept_change_count++;
      return;
    }
}

void drop_all_rows() {
  kept.clear();
  kept_change_count++;
}

const SheetRows *kept_sheet(BITMAP *sheet) {
  for (const auto &k : kept)
    if (k->sheet() == sheet)
      return k.get();
  return nullptr;
}

const FrameRows *kept_rows(BITMAP *sheet, int sx) {
  const SheetRows *k = kept_sheet(sheet);
  return k ? k->at(sx) : nullptr;
}

unsigned kept_change_count = 1;

}  // namespace frame_blit
