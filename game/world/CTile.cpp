// One tile of the map and its drawing.
#include "CTile.h"

CTile::CTile(BITMAP *sheet, int frame, int solid)
    : solid(solid), frame(frame), bitmap(sheet) {}

void CTile::render(BITMAP *target, int x, int y, int translucent) {
  int sx = frame * 16;
  if (!solid) {
    masked_blit(bitmap, target, sx, 0, x, y - 8, 16, 24);
    return;
  }
  if (translucent) {
    // The copy holds the sheet's rows, at most 48: none left unset.
    BITMAP *tmp = create_bitmap(16, bitmap->h < 48 ? bitmap->h : 48);
    if (tmp) {
      blit(bitmap, tmp, sx, 0, 0, 0, 16, 48);
      draw_trans_sprite(target, tmp, x, y - 32);
      destroy_bitmap(tmp);
      return;
    }
    // No memory for the see-through copy: draw the wall as it is.
  }
  masked_blit(bitmap, target, sx, 0, x, y - 32, 16, 48);
}
