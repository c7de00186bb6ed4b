// Base of every object that stands in the world and is drawn in depth order.
#ifndef ISORTABLE_H
#define ISORTABLE_H

#include <allegro.h>
#include <list>

class CMap;

class ISortable {
public:
  double x;  // left edge of the 16-pixel-wide body, world pixels
  double y;  // top row of the 8-pixel-high foot box; the depth key

  virtual void render(BITMAP *target, int camX, int camY) = 0;
  virtual int update(CMap *map, std::list<ISortable *> *actors) = 0;
  virtual int getMapRow() = 0;
  virtual ~ISortable() {}
};

// Drawing order: truncated y, ascending. Used with the list's stable sort.
struct ByYPos {
  bool operator()(const ISortable *a, const ISortable *b) const {
    return int(a->y) < int(b->y);
  }
};

#endif
