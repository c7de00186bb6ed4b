// The level's tile map: at most 100x100 tiles of 16x16 pixels.
#ifndef CMAP_H
#define CMAP_H

#include <allegro.h>

#include "CTile.h"
#include "frame_blit.h"

class CMap {
public:
  int width;                // in tiles, at most 100
  int height;               // in tiles, at most 100
  CTile *tiles[100][100];   // [x][y]; cells outside width x height are null
  BITMAP *floorTiles;       // floor sheet, frames 16x24; not owned
  BITMAP *wallTiles;        // wall sheet, frames 16x48; not owned
  // The kept rows of the sheets the floor and the wall tiles are drawn from.
  frame_blit::RowsOf floorRows, wallRows;

  // Generates a random map for the given level (1 to 11).
  CMap(int w, int h, BITMAP *floorTiles, BITMAP *wallTiles, int level);
  virtual ~CMap();

  // 1 for a pixel in a wall tile or outside the map. Inline: every actor
  // and item asks it several times a step.
  int isWall(int px, int py) {
    int tx = px / 16;
    int ty = py / 16;
    if (tx < 0 || tx >= width || ty < 0 || ty >= height)
      return 1;
    return tiles[tx][ty]->solid;
  }
  // Draws the r-th tile row below the top of the view for camera (camX, camY).
  void render(BITMAP *target, int camX, int camY, int r);
  // 1 when render(target, camX, camY, r) writes every pixel of the 16 frame
  // rows of that tile row's cells, across the whole target, with pixels of
  // its sheets' frames: whatever those rows held before does not show.
  int coversCells(BITMAP *target, int camX, int camY, int r);
  // Makes the 2x2 tiles from the one under (px, py) plain floor (frame 2).
  void flatSpace(BITMAP *floorTiles, int px, int py);
  // 1 if some floor tile cannot be reached from tile (6, 6).
  int hasPockets();
};

#endif
