// The walking figures: construction, drawing, wall and contact tests.
#include "CActor.h"
#include "frame_blit.h"

#include <cstdlib>

#include "CMap.h"

// idleTicks starts at a random 0 to 999, so different actors pass update's idle threshold of 500
// at different ticks. searchRange 500 is a squared radius, about 22 pixels.
CActor::CActor(EActorType type, int controlled, int level)
    : type(type), command(0), controlled(controlled), speed(0.0), vx(0.0),
      vy(0.0), mapRow(0), infected(0), cured(0), searchRange(500),
      stillTicks(0), groanTimer(1000), frames(nullptr), target(nullptr),
      lastTarget(nullptr), goalX(0), goalY(0), animFrame(0), animTicks(0),
      direction(0), turnDelay(0), spawnLevel(level), immunity(0), brains(0),
      throwDelay(0), wallHits(0), idleTicks(rand() % 1000), hasGoal(0) {
  // x and y belong to the ISortable base, so they are set here rather than in the initializer
  // list.
  x = 0.0;
  y = 0.0;
}

CActor::~CActor() {}

void CActor::render(BITMAP *target, int camX, int camY) {
  int sx = whole(x) - camX;
  int sy = whole(y) - camY;
  if (!frames)
    return;
  // The shadow, in whatever drawing mode the caller has set.
  if (frame_blit::shadow_target(target)) {
    // Four rows, sy + 3 to sy + 6, with the top and bottom ones a pixel shorter at each end. 150
    // picks the colour map row that each pixel is remapped through.
    frame_blit::shadow_hline(target, sx + 2, sy + 4, sx + 14, 150);
    frame_blit::shadow_hline(target, sx + 2, sy + 5, sx + 14, 150);
    frame_blit::shadow_hline(target, sx + 3, sy + 6, sx + 13, 150);
    frame_blit::shadow_hline(target, sx + 3, sy + 3, sx + 13, 150);
  } else {
    line(target, sx + 2, sy + 4, sx + 14, sy + 4, 150);
    line(target, sx + 2, sy + 5, sx + 14, sy + 5, 150);
    line(target, sx + 3, sy + 6, sx + 13, sy + 6, 150);
    line(target, sx + 3, sy + 3, sx + 13, sy + 3, 150);
  }
  // Each direction owns four 16-pixel animation frames in turn: direction 2, frame 1 gives (8 + 1)
  // * 16 = 144. The 32-row frame is drawn 24 above y, so its bottom 8 rows cover the foot box.
  const int fx = (direction * 4 + animFrame) * 16;
  if (frame_blit::plain_memory_8(frames) && frame_blit::plain_memory_8(target))
    frame_blit::masked(frameRows.frame(frames, fx), frames, target, fx, sx, sy - 24, 32);
  else
    masked_blit(frames, target, fx, 0, sx, sy - 24, 16, 32);
}

int CActor::getMapRow() { return mapRow; }

void CActor::setCommand(EActorCommand c) { command = c; }

void CActor::addCommand(EActorCommand c) { command |= c; }

void CActor::setFrames(BITMAP *sheet) { frames = sheet; }

// Tests the four corners of the 16x8 foot box. update's wall probes sit one pixel in from the
// sides (+1 and +14), so this box is wider than theirs.
int CActor::isStuck(CMap *map) {
  int ix = whole(x);
  int iy = whole(y);
  if (map->isWall(ix, iy)) return 1;
  if (map->isWall(ix + 15, iy)) return 1;
  if (map->isWall(ix, iy + 7)) return 1;
  if (map->isWall(ix + 15, iy + 7)) return 1;
  return 0;
}
