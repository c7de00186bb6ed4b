// Building a level's world and tearing it down.
#include "level.h"

#include <algorithm>
#include <cstdlib>

#include "CMap.h"
#include "game.h"

// One name per level; new_level never raises the number past 11, so there are 11 entries.
const char *levelNames[11] = {
    "BRAAAINS!", "6 p.m.",      "7 p.m.",          "8 p.m.",
    "9 p.m.",    "10 p.m.",     "11 p.m.",         "midnight",
    "moon shadow", "It ends tonight", "Wow, you're good.",
};

// Zombies take their frames from datafile entry 16 and every other type from entry 9; the position
// is set after construction.
CActor *spawn_actor(int x, int y, CActor::EActorType type) {
  CActor *a = new CActor(type, 0, level);
  a->x = x;
  a->y = y;
  a->setFrames((BITMAP *)gfx[type == CActor::ZOMBIE ? 16 : 9].dat);
  return a;
}

// Tests a against every listed actor but itself, so an actor not yet pushed is tested against all
// of them.
int actorStuck(CActor *a) {
  for (ISortable *s : actors)
    if (s != a && a->collide(static_cast<CActor *>(s)))
      return 1;
  return 0;
}

// Every count grows with the level, which stops at 11: level 1 gives 3 zombies, 9 humans and a 20
// by 15 map; level 11 gives 33, 49 and 70 by 65.
void new_level() {
  log("\nStarting level (%d).", std::min(level + 1, 11));
  level = std::min(level + 1, 11);
  const int L = level;
  const int zombies = 3 * L;
  const int humans = 4 * L + 5;
  const int w = 5 * L + 15;
  const int h = 5 * L + 10;
  BITMAP *floorSheet = (BITMAP *)gfx[14].dat;
  BITMAP *wallSheet = (BITMAP *)gfx[15].dat;

  log("  creating player");
  player = new CActor(CActor::PLAYER, 1, L);
  actors.push_back(player);
  player->x += 100;
  player->y += 100;
  player->setFrames((BITMAP *)gfx[12].dat);

  brain_time = 100;
  brain_level = 0;
  bonus = 25;
  level_complete = 0;
  tick_count = 0;

  // Maps are built and deleted until one has no pockets, with no limit on tries.
  for (;;) {
    log("  creating map");
    gameMap = new CMap(w, h, floorSheet, wallSheet, L);
    gameMap->flatSpace(floorSheet, int(player->x), int(player->y));
    if (!gameMap->hasPockets())
      break;
    log("    * map has pockets, must be recreated");
    delete gameMap;
    gameMap = nullptr;
  }

  // Each candidate is the top-left corner of a tile; the first test, at
  // (0, 0) in the border wall, always fails.
  log("  creating zombies");
  for (int i = 0; i < zombies; i++) {
    CActor *a = spawn_actor(0, 0, CActor::ZOMBIE);
    while (a->isStuck(gameMap) || actorStuck(a)) {
      int r1 = rand();
      int r2 = rand();
      // Zombies land in the far quarter: with w = 20 the column is 10 + r1 % 10, so 10 to 19; with
      // h = 15 the rows are 7 to 13.
      a->x = (w / 2 + r1 % (w / 2)) * 16;
      a->y = (h / 2 + r2 % (h / 2)) * 16;
    }
    actors.push_back(a);
  }

  log("  creating humans");
  for (int i = 0; i < humans; i++) {
    CActor *a = spawn_actor(0, 0, CActor::HUMAN);
    while (a->isStuck(gameMap) || actorStuck(a)) {
      int r1 = rand();
      int r2 = rand();
      // Humans land in columns 0 to w/2 - 1, on any row.
      a->x = (r1 % (w / 2)) * 16;
      a->y = (r2 % h) * 16;
    }
    actors.push_back(a);
  }

  start_level();
}

void clean_up_game() {
  for (ISortable *s : actors)
    if (s)
      delete s;
  actors.clear();
  for (ISortable *s : items)
    if (s)
      delete s;
  items.clear();
  // The player was pushed into actors by new_level and is already freed above.
  player = nullptr;
  if (gameMap) {
    delete gameMap;
    gameMap = nullptr;
  }
}
