// A thrown or dropped object: brain, super brain or brain pack.
#ifndef CITEM_H
#define CITEM_H

#include <cstdint>
#include <cstring>

#include "ISortable.h"
#include "frame_blit.h"

class CActor;

class CItem : public ISortable {
public:
  enum EItemType { BRAIN = 0, SUPER_BRAIN = 1, BRAIN_PACK = 2 };

  int type;         // EItemType
  int mapRow;       // tile row the item is drawn with
  int life;         // ticks left
  double vx, vy;    // ground velocity
  double vz;        // upward velocity of the height
  double z;         // height above the ground
  BITMAP *frames;   // the item strip; not owned
  int frameBase;    // first frame of the item's group
  int animFrame;    // 0 to 3
  int animTicks;    // 0 to 14
  frame_blit::RowsOf frameRows;  // the kept rows of frames, for drawing
  // What collide compares, in whole numbers, made from x and y as they were
  // bit for bit: ceil(x), floor(x + 15), ceil(y), floor(y + 7).
  struct Box {
    bool made = false;
    uint64_t xbits = 0, ybits = 0;
    int64_t left = 0, right = 0, top = 0, bottom = 0;
  } box;

  CItem(EItemType type);

  void render(BITMAP *target, int camX, int camY) override;
  // One tick: -1 when the item's life has run out, else 0.
  int update(CMap *map, std::list<ISortable *> *list) override;
  int getMapRow() override;
  ~CItem() override;

  void setFrames(BITMAP *sheet, int frameBase);
  // 1 when the item's box overlaps the actor's foot box.
  int collide(CActor *actor);
  // The same for an actor whose whole position is (ax, ay).
  int collide(int ax, int ay) {
    const uint64_t xb = bits_of(x), yb = bits_of(y);
    if (!box.made || xb != box.xbits || yb != box.ybits)
      make_box(xb, yb);
    return box.left <= int64_t(ax) + 15 && box.right >= ax && box.top <= int64_t(ay) + 7 &&
           box.bottom >= ay;
  }

private:
  void make_box(uint64_t xbits, uint64_t ybits);
  // Word loads: without unaligned access a copy of unknown alignment is a
  // library call.
  static uint64_t bits_of(const double &v) {
    uint64_t b;
    memcpy(&b, __builtin_assume_aligned(&v, alignof(double)), sizeof b);
    return b;
  }
};

#endif
