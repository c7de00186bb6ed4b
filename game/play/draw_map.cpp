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

// The map's picture, kept from frame to frame while the map's size stays:
// every frame repaints all of it.
BITMAP *kept = nullptr;

BITMAP *overview_bitmap(int w, int h) {
  if (kept && (kept->w != w || kept->h != h)) {
    destroy_bitmap(kept);
    kept = nullptr;
  }
  if (!kept)
    kept = create_bitmap(w, h);
  return kept;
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

void destroy_map_bitmap() {
  if (kept)
    destroy_bitmap(kept);
  kept = nullptr;
}

void draw_map() {
  const int w = gameMap->width;
  const int h = gameMap->height;
  BITMAP *m = overview_bitmap(2 * w, 2 * h);
  if (!m)
    return;

  // A 2x2 block per tile, written into the 8-bit rows directly.
  for (int j = 0; j < h; j++) {
    unsigned char *top = m->line[2 * j];
    unsigned char *bottom = m->line[2 * j + 1];
    for (int i = 0; i < w; i++) {
      const unsigned char c = gameMap->isWall(16 * i, 16 * j) ? 2 : 5;
      top[2 * i] = top[2 * i + 1] = c;
      bottom[2 * i] = bottom[2 * i + 1] = c;
    }
  }
  color_map = &trans_map;
  draw_trans_sprite(swap_screen, m, 2, 2);

  draw_marks(swap_screen, 2 * w, 2 * h);
}
