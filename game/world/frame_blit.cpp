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
    if (masked != 16) {
      f.row[f.drawn] = (unsigned char)y;
      f.whole[f.drawn] = masked == 0;
      f.drawn++;
    }
  }
  return f;
}

// The kept sheets, and a small table of them by their bitmap's address,
// made afresh whenever a sheet is kept or dropped: a lookup takes a probe
// or two where the sheets are drawn hundreds of times a frame.
std::vector<std::unique_ptr<SheetRows>> kept;
const int SLOTS = 64;
const SheetRows *slots[SLOTS];

unsigned slot_of(const BITMAP *sheet) { return unsigned(uintptr_t(sheet) >> 4) * 2654435761u >> 26; }

void index_kept() {
  for (const SheetRows *&s : slots)
    s = nullptr;
  for (const auto &k : kept) {
    unsigned i = slot_of(k->sheet());
    while (slots[i])
      i = (i + 1) % SLOTS;
    slots[i] = k.get();
  }
}

}  // namespace

SheetRows::SheetRows(BITMAP *sheet) : sheet_(sheet) {
  for (int sx = 0; sx + 16 <= sheet->w; sx += 16)
    frames_.push_back(describe(sheet, sx));
}

void keep_rows(BITMAP *sheet) {
  if (!sheet || !plain_memory_8(sheet))
    return;
  drop_rows(sheet);
  if (kept.size() == SLOTS - 1)  // a table with no free slot would never end a probe
    return;
  kept.push_back(std::make_unique<SheetRows>(sheet));
  index_kept();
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
      index_kept();
      return;
    }
}

void drop_all_rows() {
  kept.clear();
  index_kept();
}

const FrameRows *kept_rows(BITMAP *sheet, int sx) {
  for (unsigned i = slot_of(sheet); slots[i]; i = (i + 1) % SLOTS)
    if (slots[i]->sheet() == sheet)
      return slots[i]->at(sx);
  return nullptr;
}

}  // namespace frame_blit
