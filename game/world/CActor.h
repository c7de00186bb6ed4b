// A walking figure of the world: human, zombie or the player.
#ifndef CACTOR_H
#define CACTOR_H

#include "ISortable.h"
#include "frame_blit.h"
#include "whole.h"

class CActor : public ISortable {
public:
  enum EActorType { HUMAN = 0, ZOMBIE = 1, PLAYER = 2 };
  enum EActorCommand { UP = 1, DOWN = 2, LEFT = 4, RIGHT = 8 };

  int type;          // EActorType
  int command;       // EActorCommand bits, for a controlled actor
  int controlled;    // 1: moved by command; 0: moved by its velocity
  double speed;      // pixels per tick, set from the kind every update
  double vx, vy;     // velocity of a computer-driven actor
  int mapRow;        // tile row the actor is drawn with
  int infected;
  int cured;
  int searchRange;   // squared radius of a zombie's target search
  int stillTicks;
  int groanTimer;
  BITMAP *frames;    // sprite sheet; not owned
  CActor *target;    // not owned
  CActor *lastTarget;  // not owned
  int goalX, goalY;
  int animFrame;
  int animTicks;
  int direction;     // 0 down, 1 up, 2 left, 3 right
  int turnDelay;
  int spawnLevel;
  int immunity;
  int brains;
  int throwDelay;
  int wallHits;
  int idleTicks;
  int hasGoal;
  frame_blit::RowsOf frameRows;  // the kept rows of frames, for drawing

  CActor(EActorType type, int controlled, int level);

  void render(BITMAP *target, int camX, int camY) override;
  // One tick: 0, or 1 / 2 when a human drops a brain / super brain here.
  int update(CMap *map, std::list<ISortable *> *actors) override;
  int getMapRow() override;
  ~CActor() override;

  void setCommand(EActorCommand c);
  void addCommand(EActorCommand c);
  void setFrames(BITMAP *sheet);
  // 1 when the foot box touches a wall.
  int isStuck(CMap *map);
  // 1 when the two foot boxes touch (one pixel of slack on each side).
  // Inline: every update compares the actor with every other one.
  int collide(CActor *other) {
    int ox = whole(other->x);
    int oy = whole(other->y);
    if (!(x - 1 <= ox + 16)) return 0;
    if (!(x + 16 >= ox - 1)) return 0;
    if (!(y - 1 <= oy + 8)) return 0;
    if (!(y + 8 >= oy - 1)) return 0;
    return 1;
  }
};

#endif
