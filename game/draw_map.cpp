// The overview map: two pixels to the tile in the top-left corner of the
// play frame, the world's figures and items marked on it.
#include "CActor.h"
#include "CItem.h"
#include "CMap.h"
#include "game.h"

namespace {

// One map pixel per 8 world pixels.
int mark(double v) { return (2 * int(v) + 16) / 16; }

}  // namespace

void draw_map() {
  const int w = gameMap->width;
  const int h = gameMap->height;
  BITMAP *m = create_bitmap(2 * w, 2 * h);
  if (!m)
    return;

  for (int i = 0; i < w; i++)
    for (int j = 0; j < h; j++)
      rect(m, 2 * i, 2 * j, 2 * i + 1, 2 * j + 1, gameMap->isWall(16 * i, 16 * j) ? 2 : 5);
  color_map = &trans_map;
  draw_trans_sprite(swap_screen, m, 2, 2);

  clear_bitmap(m);
  for (ISortable *s : actors) {
    CActor *a = static_cast<CActor *>(s);
    int p = mark(a->x), q = mark(a->y);
    int c = a == player ? 24 : a->type == CActor::ZOMBIE ? 27 : 21;
    rect(m, p - 2, q - 1, p + 1, q, c);
    rect(m, p - 1, q - 2, p, q + 1, c);
  }
  for (ISortable *s : items) {
    CItem *it = static_cast<CItem *>(s);
    int p = mark(it->x), q = mark(it->y);
    rect(m, p, q, p + 1, q + 1, it->type == CItem::BRAIN_PACK ? 37 : 39);
  }
  draw_sprite(swap_screen, m, 2, 2);
  destroy_bitmap(m);
}
