// Thrown and dropped objects: flight, bounce, rebound, sinking.
#include "CItem.h"
#include "frame_blit.h"

#include <cmath>

#include "CActor.h"
#include "CMap.h"
#include "whole.h"

namespace {

// A whole number held within +-2^40: far beyond any whole position, so it
// compares with one as the unbounded number would.
int64_t held(double whole) {
  const double big = 1099511627776.0;
  return whole > big ? int64_t(big) : whole < -big ? -int64_t(big) : int64_t(whole);
}

int hitsWall(CMap *map, int ix, int iy) {
  return map->isWall(ix + 1, iy) || map->isWall(ix + 1, iy + 7) ||
         map->isWall(ix + 14, iy) || map->isWall(ix + 14, iy + 7);
}

}  // namespace

CItem::CItem(EItemType type)
    : type(type), mapRow(0), life(1000), vx(0.0), vy(0.0), vz(0.0), z(0.0),
      frames(nullptr), frameBase(0), animFrame(0), animTicks(0) {}

CItem::~CItem() {}

void CItem::setFrames(BITMAP *sheet, int frameBase) {
  frames = sheet;
  this->frameBase = frameBase;
}

int CItem::getMapRow() { return mapRow; }

int CItem::update(CMap *map, std::list<ISortable *> *) {
  mapRow = (whole(y) + 7) / 16;

  if (type == BRAIN || type == SUPER_BRAIN) {
    if (++animTicks >= 15) {
      animTicks = 0;
      animFrame = (animFrame + 1) % 4;
    }
  }

  const int ox = whole(x);
  const int oy = whole(y);
  const int stuck = hitsWall(map, ox, oy);

  // Height: gravity, and a small bounce off the ground.
  z += vz;
  vz -= 0.5;
  if (z < 0) {
    z = 0;
    vz = vz * -0.2;
  }

  if (stuck) {
    vx = 0;
    vy = 0;
  } else {
    x += vx;
    y += vy;
    if (hitsWall(map, whole(x), whole(y))) {
      x = ox;
      y = oy;
      vx *= -0.8;
      vy *= -0.8;
    }
    vx *= 0.8;
    vy *= 0.8;
  }

  life--;
  return life <= 0 ? -1 : 0;
}

int CItem::collide(CActor *actor) { return collide(whole(actor->x), whole(actor->y)); }

// With ax, ay whole: x <= ax + 15 exactly when ceil(x) <= ax + 15, and
// x + 15 >= ax (the sum rounded as a double) exactly when its floor is; the
// same for y. A NaN compares false, so it never overlaps.
void CItem::make_box(uint64_t xbits, uint64_t ybits) {
  box.made = true;
  box.xbits = xbits;
  box.ybits = ybits;
  box.left = held(std::isnan(x) ? HUGE_VAL : std::ceil(x));
  box.right = held(std::isnan(x) ? -HUGE_VAL : std::floor(x + 15));
  box.top = held(std::isnan(y) ? HUGE_VAL : std::ceil(y));
  box.bottom = held(std::isnan(y) ? -HUGE_VAL : std::floor(y + 7));
}

void CItem::render(BITMAP *target, int camX, int camY) {
  int sx = whole(x) - camX;
  int sy = whole(y) - camY;
  int s = 0, h = 24;
  if (life >= 24) {
    if (frame_blit::shadow_target(target))
      frame_blit::shadow_ellipse(target, sx + 8, sy + 3, 6, 3, 150);
    else
      ellipsefill(target, sx + 8, sy + 3, 6, 3, 150);
  } else {
    // Sinking into the ground in the last ticks of its life.
    s = 24 - life;
    h = life;
  }
  const int fx = (frameBase + animFrame) * 16;
  if (frame_blit::plain_memory_8(frames) && frame_blit::plain_memory_8(target))
    frame_blit::masked(frameRows.frame(frames, fx), frames, target, fx, sx, sy - whole(z) + s - 16,
                       h);
  else
    masked_blit(frames, target, fx, 0, sx, sy - whole(z) + s - 16, 16, h);
}
