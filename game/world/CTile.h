// One 16x16 tile of the map.
#ifndef CTILE_H
#define CTILE_H

#include <allegro.h>

class CTile {
public:
  int solid;       // 1 wall, 0 floor
  int frame;       // frame number in its sheet
  BITMAP *bitmap;  // the sheet it is drawn from; not owned

  CTile(BITMAP *sheet, int frame, int solid);

  // Draws the tile whose cell has its top-left corner at (x, y).
  // translucent matters for walls only.
  void render(BITMAP *target, int x, int y, int translucent);
};

#endif
