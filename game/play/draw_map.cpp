// The overview map: two pixels to the tile in the top-left corner of the
// play frame, the world's figures and items marked on it.
#include <algorithm>

#include "CActor.h"
#include "CItem.h"
#include "CMap.h"
#include "frame_blit.h"
#include "game.h"
#include "whole.h"

namespace {

// One map pixel per 8 world pixels.
int mark(double v) { return (2 * whole(v) + 16) / 16; }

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
  // Frame pixel (x, y) of the map, from (2, 2) on, lies in the cell of tile
  // ((x - 2) / 2, (y - 2) / 2); a cell's colour picks the translucency
  // table's row that its pixels are blended through. A cell is blended into
  // both of its frame rows at once where the clip leaves both; at a clipped
  // edge only half of it may show.
  const int first = (x0 - 1) / 2, last = (x1 - 2) / 2;  // the whole cells
  const CMap *map = gameMap;
  for (int y = y0; y < y1;) {
    // The table row of a tile of this row: every tile of the map is inside
    // it, where isWall answers its flag.
    const int ty = (y - 2) / 2;
    auto mix = [map, ty](int i) { return trans_map.data[map->tiles[i][ty]->solid ? 2 : 5]; };
    const bool both = ((y - 2) & 1) == 0 && y + 1 < y1;
    unsigned char *a = frame->line[y], *b = frame->line[both ? y + 1 : y];
    if ((x0 - 2) & 1) {
      const unsigned char *m = mix((x0 - 2) / 2);
      a[x0] = m[a[x0]];
      if (both) b[x0] = m[b[x0]];
    }
    unsigned char *pa = a + 2 + 2 * first, *pb = b + 2 + 2 * first;
    if (both) {
      // The cell's four pixels and their mixes read before any is written
      // (the table is not the frame), so that no load waits for a store.
      for (int i = first; i < last; i++, pa += 2, pb += 2) {
        const unsigned char *t = mix(i);
        const unsigned a0 = pa[0], a1 = pa[1], b0 = pb[0], b1 = pb[1];
        const unsigned char ma0 = t[a0], ma1 = t[a1], mb0 = t[b0], mb1 = t[b1];
        pa[0] = ma0;
        pa[1] = ma1;
        pb[0] = mb0;
        pb[1] = mb1;
      }
    } else {
      for (int i = first; i < last; i++, pa += 2) {
        const unsigned char *t = mix(i);
        const unsigned a0 = pa[0], a1 = pa[1];
        const unsigned char ma0 = t[a0], ma1 = t[a1];
        pa[0] = ma0;
        pa[1] = ma1;
      }
    }
    if ((x1 - 2) & 1) {
      const unsigned char *m = mix(last);
      a[x1 - 1] = m[a[x1 - 1]];
      if (both) b[x1 - 1] = m[b[x1 - 1]];
    }
    y += both ? 2 : 1;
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
    frame_blit::thin_rect(frame, p - 2, q - 1, p + 1, q, c);
    frame_blit::thin_rect(frame, p - 1, q - 2, p, q + 1, c);
  }
  for (ISortable *s : items) {
    CItem *it = static_cast<CItem *>(s);
    int p = mark(it->x) + 2, q = mark(it->y) + 2;
    frame_blit::thin_rect(frame, p, q, p + 1, q + 1, it->type == CItem::BRAIN_PACK ? 37 : 39);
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
