// The overview map: two pixels to the tile in the top-left corner of the
// play frame, the world's figures and items marked on it.
#include <algorithm>

#include "CActor.h"
#include "CItem.h"
#include "CMap.h"
#include "game.h"

namespace {

// One map pixel per 8 world pixels.
int mark(double v) { return (2 * int(v) + 16) / 16; }

// The map's cells, a 2x2 block per tile, blended straight onto the frame (the
// 8-bit memory buffer) through the translucency table, clipped to the
// frame's clip: what drawing them into a map-sized sprite and drawing that
// with draw_trans_sprite at (2, 2) gives, as every pixel of that sprite is a
// cell's and no cell colour is the mask colour.
void draw_cells(BITMAP *frame, int w, int h) {
  int cl = 0, ct = 0, cr = frame->w, cb = frame->h;  // cr, cb: one past
  if (get_clip_state(frame)) {
    cl = std::max(frame->cl, 0);
    ct = std::max(frame->ct, 0);
    cr = std::min(frame->cr, frame->w);
    cb = std::min(frame->cb, frame->h);
  }
  const int x0 = std::max(2, cl), x1 = std::min(2 + 2 * w, cr);
  const int y0 = std::max(2, ct), y1 = std::min(2 + 2 * h, cb);
  if (x0 >= x1 || y0 >= y1)
    return;
  const int i0 = (x0 - 2) / 2, i1 = (x1 - 1 - 2) / 2;
  unsigned char cell[100];
  for (int y = y0; y < y1; y++) {
    const int j = (y - 2) / 2;
    if (y == y0 || (y - 2) % 2 == 0)
      for (int i = i0; i <= i1; i++)
        cell[i] = gameMap->isWall(16 * i, 16 * j) ? 2 : 5;
    unsigned char *d = frame->line[y];
    for (int x = x0; x < x1; x++)
      d[x] = trans_map.data[cell[(x - 2) / 2]][d[x]];
  }
}

// Draws the marks straight onto the frame, clipped to the map's area
// (frame pixels 2 to 2 + mw - 1 across, 2 to 2 + mh - 1 down) and the
// frame's own clip: what drawing them into a cleared map-sized sprite and
// masking that onto the frame gives, as no mark colour is the mask colour.
void draw_marks(BITMAP *frame, int mw, int mh) {
  int saved[4];
  get_clip_rect(frame, &saved[0], &saved[1], &saved[2], &saved[3]);
  const int clipped = get_clip_state(frame);
  int cl = 0, ct = 0, cr = frame->w - 1, cb = frame->h - 1;
  if (clipped) {
    cl = saved[0];
    ct = saved[1];
    cr = saved[2];
    cb = saved[3];
  }
  cl = std::max(cl, 2);
  ct = std::max(ct, 2);
  cr = std::min(cr, 2 + mw - 1);
  cb = std::min(cb, 2 + mh - 1);
  if (cl > cr || ct > cb)
    return;
  set_clip_rect(frame, cl, ct, cr, cb);
  set_clip_state(frame, TRUE);

  for (ISortable *s : actors) {
    CActor *a = static_cast<CActor *>(s);
    int p = mark(a->x) + 2, q = mark(a->y) + 2;
    int c = a == player ? 24 : a->type == CActor::ZOMBIE ? 27 : 21;
    rect(frame, p - 2, q - 1, p + 1, q, c);
    rect(frame, p - 1, q - 2, p, q + 1, c);
  }
  for (ISortable *s : items) {
    CItem *it = static_cast<CItem *>(s);
    int p = mark(it->x) + 2, q = mark(it->y) + 2;
    rect(frame, p, q, p + 1, q + 1, it->type == CItem::BRAIN_PACK ? 37 : 39);
  }

  set_clip_rect(frame, saved[0], saved[1], saved[2], saved[3]);
  set_clip_state(frame, clipped);
}

}  // namespace

void draw_map() {
  const int w = gameMap->width;
  const int h = gameMap->height;
  color_map = &trans_map;
  draw_cells(swap_screen, w, h);
  draw_marks(swap_screen, 2 * w, 2 * h);
}
