// The kept rows of the sprite sheets that frame_blit draws.
#include "frame_blit.h"

#include <allegro/internal/aintern.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace frame_blit {

namespace {

// Classifies each of the sheet's first rows of the 16-pixel frame at column sx, at most 64 so they
// fit the 64-bit masks. Colour 0 is the mask. first and last bound the drawn rows, with last one
// past the end. first is set only while that range is still empty, so with rows 4 to 30 drawn it
// ends as first 4, last 31.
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

// One description per whole 16-pixel column: a sheet 100 wide gets six, and its last 4 columns get
// none.
SheetRows::SheetRows(BITMAP *sheet) : sheet_(sheet) {
  for (int sx = 0; sx + 16 <= sheet->w; sx += 16)
    frames_.push_back(describe(sheet, sx));
}

// Dropping first leaves at most one entry per sheet. kept_change_count rises with each change to
// the kept set.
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

// Erasing destroys the SheetRows, so pointers taken earlier from kept_sheet or kept_rows for this
// sheet no longer hold.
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

// shadow_hline and shadow_ellipse blend through color_map and clip only to the clip rectangle. So
// they are used only in translucent mode, with a colour map, on an 8-bit memory bitmap with
// clipping on.
bool shadow_target(BITMAP *b) {
  return _drawing_mode == DRAW_MODE_TRANS && color_map && plain_memory_8(b) && b->clip;
}

void shadow_hline(BITMAP *b, int x1, int y, int x2, int colour) {
  if (x1 > x2)
    std::swap(x1, x2);
  if (x1 < b->cl)
    x1 = b->cl;
  if (x2 >= b->cr)
    x2 = b->cr - 1;
  if (x1 > x2 || y < b->ct || y >= b->cb)
    return;
  const unsigned char *to = color_map->data[colour & 0xFF];
  for (unsigned char *d = b->line[y] + x1, *end = d + (x2 - x1 + 1); d < end; d++)
    *d = to[*d];
}

// Returns false without drawing when it cannot blend, so the caller draws another way. Otherwise
// each clipped pixel of the frame becomes data[source][destination].
bool trans_frame(BITMAP *src, BITMAP *dst, int s_x, int d_x, int d_y, int h) {
  if (!color_map || !plain_memory_8(src) || !plain_memory_8(dst) || !dst->clip || s_x < 0 ||
      s_x + 16 > src->w || h < 0)
    return false;
  // A copy takes the sheet's rows only: none below its last.
  h = std::min(h, src->h);
  const int x1 = std::max(d_x, dst->cl), x2 = std::min(d_x + 16, dst->cr);
  const int y1 = std::max(d_y, dst->ct), y2 = std::min(d_y + h, dst->cb);
  const unsigned char(*const to)[PAL_SIZE] = color_map->data;
  for (int y = y1; y < y2; y++) {
    const unsigned char *s = src->line[y - d_y] + s_x + (x1 - d_x);
    unsigned char *d = dst->line[y] + x1;
    if (x2 - x1 == 16) {
#pragma GCC unroll 16
      for (int k = 0; k < 16; k++)
        d[k] = to[s[k]][d[k]];
      continue;
    }
    for (int x = x1; x < x2; x++, s++, d++)
      *d = to[*s][*d];
  }
  return true;
}

void thin_rect(BITMAP *b, int x1, int y1, int x2, int y2, int colour) {
  if (x2 < x1)
    std::swap(x1, x2);
  if (y2 < y1)
    std::swap(y1, y2);
  // Only a rectangle at most two pixels across in one direction is filled directly. Every pixel of
  // it lies on its outline, so filling equals rect; (3, 5)-(10, 6) is one example.
  if (_drawing_mode != DRAW_MODE_SOLID || !plain_memory_8(b) || !b->clip ||
      (x2 - x1 > 1 && y2 - y1 > 1)) {
    rect(b, x1, y1, x2, y2, colour);
    return;
  }
  x1 = std::max(x1, b->cl);
  x2 = std::min(x2, b->cr - 1);
  y1 = std::max(y1, b->ct);
  y2 = std::min(y2, b->cb - 1);
  for (int y = y1; y <= y2; y++)
    for (int x = x1; x <= x2; x++)
      b->line[y][x] = (unsigned char)colour;
}

namespace {

// The pixels one ellipse touches, as runs of a row, offsets from its centre,
// each pixel of a run touched the same number of times.
struct Touch {
  int dy, dx1, dx2, times;
};
struct EllipseTouches {
  int rx = -1, ry = -1;
  std::vector<Touch> touches;
};
// Holds the touches for the last radii asked; rx -1 means none are held.
EllipseTouches ellipse_touches;

// Drawn once by the library onto a black bitmap through a table that counts
// up, in the translucent mode it is called in.
void take_touches(int rx, int ry) {
  EllipseTouches &e = ellipse_touches;
  e.rx = rx;
  e.ry = ry;
  e.touches.clear();
  const int w = 2 * rx + 5, h = 2 * ry + 5;
  BITMAP *scratch = create_bitmap_ex(8, w, h);
  COLOR_MAP *counting = new COLOR_MAP;
  if (!scratch) {
    delete counting;
    e.rx = -1;
    return;
  }
  // Row 1 turns p into p + 1, so each time the library's translucent fill writes a scratch pixel
  // its value grows by one and ends as its touch count. The 2-pixel margin keeps the whole ellipse
  // on the scratch, and its centre (rx + 2, ry + 2) becomes offset 0.
  for (int p = 0; p < PAL_SIZE; p++)  // the row of colour 1, the only one read
    counting->data[1][p] = (unsigned char)(p + 1);
  clear_to_color(scratch, 0);
  COLOR_MAP *kept = color_map;
  color_map = counting;
  ellipsefill(scratch, rx + 2, ry + 2, rx, ry, 1);
  color_map = kept;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w;) {
      const int times = scratch->line[y][x];
      int end = x + 1;
      while (end < w && scratch->line[y][end] == times)
        end++;
      if (times)
        e.touches.push_back({y - ry - 2, x - rx - 2, end - 1 - rx - 2, times});
      x = end;
    }
  destroy_bitmap(scratch);
  delete counting;
}

}  // namespace

void shadow_ellipse(BITMAP *b, int x, int y, int rx, int ry, int colour) {
  // Radii outside 0 to 64 go straight to the library. Otherwise the runs for these radii are taken
  // once and reused until other radii come.
  if (rx < 0 || ry < 0 || rx > 64 || ry > 64) {
    ellipsefill(b, x, y, rx, ry, colour);
    return;
  }
  if (ellipse_touches.rx != rx || ellipse_touches.ry != ry)
    take_touches(rx, ry);
  if (ellipse_touches.rx != rx) {
    ellipsefill(b, x, y, rx, ry, colour);
    return;
  }
  const unsigned char *to = color_map->data[colour & 0xFF];
  for (const Touch &t : ellipse_touches.touches) {
    const int py = y + t.dy;
    const int x1 = std::max(x + t.dx1, b->cl), x2 = std::min(x + t.dx2, b->cr - 1);
    if (py < b->ct || py >= b->cb || x1 > x2)
      continue;
    // A pixel is remapped as many times as the library's fill would touch it, so the result
    // matches that fill.
    for (int k = 0; k < t.times; k++)
      for (unsigned char *d = b->line[py] + x1, *end = d + (x2 - x1 + 1); d < end; d++)
        *d = to[*d];
  }
}

}  // namespace frame_blit
