// One tick of an actor's behaviour.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CActor.h"
#include "CMap.h"
#include "game.h"
#include "whole.h"

namespace {

// Squared distance in whole pixels between two actors' truncated positions.
int distance2(const CActor *a, const CActor *b) {
  int dx = whole(b->x) - whole(a->x);
  int dy = whole(b->y) - whole(a->y);
  return dx * dx + dy * dy;
}

std::vector<CActor *> near_ones;

fixed bearing(double fromX, double fromY, double toX, double toY) {
  return fixatan2(ftofix(toY - fromY), ftofix(toX - fromX));
}

}  // namespace

int CActor::update(CMap *map, std::list<ISortable *> *actors) {
  const int kind = type;

  mapRow = (whole(y) + 7) / 16;
  if (immunity) immunity--;
  if (throwDelay) throwDelay--;

  if (kind == PLAYER)
    speed = 1.5;
  else if (kind == ZOMBIE)
    speed = spawnLevel > 9 ? 2.0 : 0.1 * spawnLevel + 0.2;
  else
    speed = 1.0;

  const int ox = whole(x);
  const int oy = whole(y);
  if (turnDelay) turnDelay--;

  // Movement.
  if (controlled) {
    if (kind != ZOMBIE) {
      if (command & UP) { y -= speed; direction = 1; }
      if (command & DOWN) { y += speed; direction = 0; }
      if (command & LEFT) { x -= speed; direction = 2; }
      if (command & RIGHT) { x += speed; direction = 3; }
    } else {
      // A zombie's controls are mirrored on both axes.
      if (command & DOWN) { y -= speed; direction = 1; }
      if (command & UP) { y += speed; direction = 0; }
      if (command & RIGHT) { x -= speed; direction = 2; }
      if (command & LEFT) { x += speed; direction = 3; }
    }
  } else {
    x += vx;
    y += vy;
    int facing;
    double amount;
    if (std::fabs(vx) > std::fabs(vy)) {
      facing = vx < 0 ? 2 : 3;
      amount = std::fabs(vx);
    } else {
      facing = vy < 0 ? 1 : 0;
      amount = std::fabs(vy);
    }
    if (amount > 0.1 && turnDelay == 0) {
      direction = facing;
      turnDelay = 10;
    }
  }

  // Wall probes: the horizontal move on the start rows, the vertical move on
  // the start columns, so the actor slides along a wall.
  if (map->isWall(whole(x) + 1, oy)) { wallHits++; x = ox; }
  if (map->isWall(ox + 1, whole(y))) { wallHits++; y = oy; }
  if (map->isWall(whole(x) + 14, oy)) { wallHits++; x = ox; }
  if (map->isWall(ox + 14, whole(y))) { wallHits++; y = oy; }
  if (map->isWall(whole(x) + 1, oy + 7)) { wallHits++; x = ox; }
  if (map->isWall(ox + 1, whole(y) + 7)) { wallHits++; y = oy; }
  if (map->isWall(whole(x) + 14, oy + 7)) { wallHits++; x = ox; }
  if (map->isWall(ox + 14, whole(y) + 7)) { wallHits++; y = oy; }

  // Still or moved.
  if (whole(x) == ox && whole(y) == oy) {
    stillTicks++;
    if (stillTicks > 9) {
      hasGoal = 0;
      target = nullptr;
      stillTicks = 0;
    }
    idleTicks++;
    if (wallHits > 2000) {
      x += vx * -1.3;
      y += vy * -1.5;
      if (isStuck(map)) {
        x = ox;
        y = oy;
      }
    }
    if (idleTicks > 500 && !controlled && kind != ZOMBIE) {
      int m = 8 * map->width - 32;
      int n = 8 * map->height - 32;
      int rx = rand() % m;
      goalX = whole(x + rx - m / 2) + 32;
      int ry = rand() % n;
      goalY = whole(y + ry - n / 2) + 32;
      hasGoal = 1;
    }
  } else {
    wallHits = 0;
    if (++animTicks >= 8) {
      animTicks = 0;
      animFrame = (animFrame + 1) % 4;
    }
    idleTicks = 0;
    stillTicks = 0;
  }

  // The others near enough to touch this actor or to be its nearest one,
  // in list order: the contact and nearest-actor scans below see only these.
  // During and after the contact scan this actor stands at its start or its
  // moved position, so an actor within 34 pixels of the moved one on both
  // axes lies within reach of the start plus the move.
  const int reach = 34 + std::max(std::abs(whole(x) - ox), std::abs(whole(y) - oy));
  near_ones.clear();
  const WholeRange across(ox - reach, ox + reach), down(oy - reach, oy + reach);
  if (across.by_high_word() && down.by_high_word()) {
    for (ISortable *s : *actors)
      if (s != this && across.holds_by_high_word(s->x) && down.holds_by_high_word(s->y))
        near_ones.push_back(static_cast<CActor *>(s));
  } else {
    for (ISortable *s : *actors)
      if (s != this && across.holds(s->x) && down.holds(s->y))
        near_ones.push_back(static_cast<CActor *>(s));
  }

  // Contacts.
  for (CActor *o : near_ones) {
    if (!collide(o))
      continue;
    x = ox;
    y = oy;
    if (o->type == ZOMBIE && kind != ZOMBIE) {
      infected = 1;
      play_sound(6, whole(x), whole(y));
    } else if (kind == ZOMBIE && o->type != ZOMBIE) {
      if (o->immunity == 0) {
        o->cured = 0;
        o->infected = 1;
      }
      play_sound(6, whole(x), whole(y));
    }
  }

  groanTimer++;

  // Target search.
  if (kind == ZOMBIE && target == nullptr) {
    int best = searchRange;
    const int ix = whole(x), iy = whole(y);
    for (ISortable *s : *actors) {
      if (s == this)
        continue;
      CActor *o = static_cast<CActor *>(s);
      if (o->type == ZOMBIE)
        continue;
      // distance2(this, o)
      const int ddx = whole(o->x) - ix;
      const int ddy = whole(o->y) - iy;
      int d2 = ddx * ddx + ddy * ddy;
      if (d2 < best && d2 > 100) {
        target = o;
        best = d2;
        if (o != lastTarget && stillTicks <= 2) {
          if (groanTimer > 100) {
            play_sound(1, whole(x), whole(y));
            groanTimer = 0;
          }
          lastTarget = o;
        }
      }
    }
    if (target == nullptr)
      searchRange = std::min(searchRange + 1000, 10000000);
  }

  // Taking over the player.
  if (kind == ZOMBIE) {
    CActor *p = static_cast<CActor *>(actors->front());
    if (p->type != ZOMBIE) {
      int chance = rand() % 100;
      if (chance > 50 && distance2(this, p) < 600) {
        target = p;
        if (p != lastTarget) {
          if (groanTimer > 100) {
            play_sound(1, whole(x), whole(y));
            groanTimer = 0;
          }
          lastTarget = p;
        }
      }
    }
  }

  vx = 0;
  vy = 0;

  // Steering.
  if (kind == ZOMBIE) {
    if (target) {
      // The aim point circles the target at a tenth of the distance.
      int k = whole(0.1 * std::sqrt(double(distance2(this, target))));
      // 256 is a whole turn: taking the tick count's angle within one turn
      // gives the same point and keeps a long game's count from overflowing.
      fixed a = itofix(int((8u * unsigned(game_count.load())) & 0xFFu));
      goalX = whole(target->x) + fixtoi(k * fixcos(a));
      goalY = whole(target->y) + fixtoi(k * fixsin(a));
      fixed b = bearing(x, y, goalX, goalY);
      vx = speed * fixtof(fixcos(b));
      vy = speed * fixtof(fixsin(b));
      if (target->type == ZOMBIE) {
        target = nullptr;
        searchRange = 400;
      }
    }
  } else if (hasGoal) {
    fixed b = bearing(x, y, goalX, goalY);
    vx = speed * fixtof(fixcos(b)) * 0.5;
    vy = speed * fixtof(fixsin(b)) * 0.5;
    if (std::fabs(x - goalX) < 32 && std::fabs(y - goalY) < 32) {
      idleTicks = 0;
      hasGoal = 0;
    }
  }

  if (kind == PLAYER)
    return 0;

  // Avoidance of the nearest actor.
  CActor *nearest = nullptr;
  int best = 1000;
  for (CActor *o : near_ones) {
    int dx = whole(whole(o->x) - x);
    int dy = whole(whole(o->y) - y);
    int d2 = dx * dx + dy * dy;
    if (d2 < best) {
      best = d2;
      nearest = o;
    }
  }

  if (!nearest) {
    if (kind == HUMAN && !hasGoal) {
      vx = 0;
      vy = 0;
    }
    return 0;
  }

  double f;
  if (kind == HUMAN)
    f = 1.0;
  else
    f = nearest->type == ZOMBIE ? 1.1 : 0.0;
  fixed b = bearing(x, y, whole(nearest->x), whole(nearest->y));
  vx += f * (-speed * fixtof(fixcos(b)));
  vy += f * (-speed * fixtof(fixsin(b)));

  if (nearest->type == ZOMBIE && kind == HUMAN && brains > 0 && throwDelay == 0) {
    brains--;
    throwDelay = 100;
    return spawnLevel > 7 ? 2 : 1;
  }
  return 0;
}
