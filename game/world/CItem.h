// A thrown or dropped object: brain, super brain or brain pack.
#ifndef CITEM_H
#define CITEM_H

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

  CItem(EItemType type);

  void render(BITMAP *target, int camX, int camY) override;
  // One tick: -1 when the item's life has run out, else 0.
  int update(CMap *map, std::list<ISortable *> *list) override;
  int getMapRow() override;
  ~CItem() override;

  void setFrames(BITMAP *sheet, int frameBase);
  // 1 when the item's box overlaps the actor's foot box.
  int collide(CActor *actor);
};

#endif
