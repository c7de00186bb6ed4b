// The level's tile map: generation, wall tests, drawing, reachability.
#include "CMap.h"

#include <cstdlib>

#include "CTile.h"
#include "frame_blit.h"
#include "game.h"


CMap::CMap(int w, int h, BITMAP *floorTiles, BITMAP *wallTiles, int level)
    : floorTiles(floorTiles), wallTiles(wallTiles) {
  width = w < 100 ? w : 100;
  height = h < 100 ? h : 100;
  for (int x = 0; x < 100; x++)
    for (int y = 0; y < 100; y++)
      tiles[x][y] = nullptr;

  log("    creating tiles");

  int nw = level <= 3 ? 2 : (level <= 5 ? 3 : 4);
  int nf = level <= 2 ? 3 : (level <= 4 ? 5 : 7);
  for (int x = 0; x < width; x++) {
    for (int y = 0; y < height; y++) {
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1) {
        tiles[x][y] = new CTile(wallTiles, 0, 1);
        continue;
      }
      int a = rand() % 100;
      if (a > 92) {
        int f = rand() % nw + 1;
        tiles[x][y] = new CTile(wallTiles, f, 1);
      } else {
        // The decorated frame is drawn first and dropped for plain floor.
        int f = rand() % nf + 2;
        int b = rand() % 100;
        if (b <= 80)
          f = rand() % 2;
        tiles[x][y] = new CTile(floorTiles, f, 0);
      }
    }
  }
}

CMap::~CMap() {
  for (int x = 0; x < 100; x++)
    for (int y = 0; y < 100; y++)
      if (tiles[x][y])
        delete tiles[x][y];
}

void CMap::render(BITMAP *target, int camX, int camY, int r) {
  int ty = r + camY / 16;
  if (ty < 0 || ty >= height)
    return;
  int translucent = ty == height - 1;
  const bool fast = frame_blit::plain_memory_8(target);
  for (int k = 0; k <= 20; k++) {
    int tx = camX / 16 + k;
    if (tx < 0 || tx >= width)
      continue;
    CTile *t = tiles[tx][ty];
    const int x = tx * 16 - camX, y = ty * 16 - camY;
    // A plain memory frame gets the tile's masked blit done here, row by row.
    if ((!t->solid || !translucent) && fast && frame_blit::plain_memory_8(t->bitmap))
      frame_blit::masked((t->solid ? wallRows : floorRows).frame(t->bitmap, t->frame * 16),
                         t->bitmap, target, t->frame * 16, x, t->solid ? y - 32 : y - 8,
                         t->solid ? 48 : 24);
    // A see-through wall blended straight from its sheet, as through a copy.
    else if (!(t->solid && translucent && fast &&
               frame_blit::trans_frame(t->bitmap, target, t->frame * 16, x, y - 32, 48)))
      t->render(target, x, y, translucent);
  }
}

int CMap::coversCells(BITMAP *target, int camX, int camY, int r) {
  int ty = r + camY / 16;
  if (ty < 0 || ty >= height || !frame_blit::plain_memory_8(target))
    return 0;
  // The tiles from left to right, each writing its cell's 16 rows when its
  // frame's bottom 16 rows have no mask pixel; a see-through wall is
  // blended, not written.
  int reach = 0;  // the target's columns 0 to reach - 1 are written
  for (int k = 0; k <= 20 && reach < target->w; k++) {
    int tx = camX / 16 + k;
    const int x = tx * 16 - camX;
    if (x > reach)
      return 0;  // a column left unwritten: no tile further right writes it
    if (tx < 0 || tx >= width)
      continue;
    CTile *t = tiles[tx][ty];
    if (t->solid && ty == height - 1)
      continue;
    const frame_blit::FrameRows *f =
        (t->solid ? wallRows : floorRows).frame(t->bitmap, t->frame * 16);
    // The cell's rows: 32 to 47 of a wall's frame, 8 to 23 of a floor's.
    if (f && f->rows >= (t->solid ? 48 : 24) &&
        ((t->solid ? f->full >> 32 : f->full >> 8) & 0xFFFF) == 0xFFFF)
      reach = x + 16;
  }
  return reach >= target->w;
}

void CMap::flatSpace(BITMAP *floorTiles, int px, int py) {
  int tx = px / 16;
  int ty = py / 16;
  for (int i = 0; i < 2; i++) {
    for (int j = 0; j < 2; j++) {
      int cx = tx + i, cy = ty + j;
      // Cells outside the map hold no tile; they are passed over.
      if (cx < 0 || cx >= width || cy < 0 || cy >= height)
        continue;
      CTile *t = tiles[cx][cy];
      t->bitmap = floorTiles;
      t->solid = 0;
      t->frame = 2;
    }
  }
}

int CMap::hasPockets() {
  BITMAP *work = create_bitmap(width, height);
  // Without the work bitmap the map cannot be checked: report a pocket so
  // that the caller makes another one rather than keep an unchecked map.
  if (!work)
    return 1;

  for (int x = 0; x < width; x++)
    for (int y = 0; y < height; y++)
      putpixel(work, x, y, tiles[x][y]->solid ? 1 : 0);

  floodfill(work, 6, 6, 2);

  int pocket = 0;
  for (int x = 0; x < width && !pocket; x++)
    for (int y = 0; y < height; y++)
      if (getpixel(work, x, y) == 0) {
        pocket = 1;
        break;
      }

  destroy_bitmap(work);
  return pocket;
}
