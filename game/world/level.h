// Building and tearing down a level's world.
#ifndef LEVEL_H
#define LEVEL_H

#include "CActor.h"

extern const char *levelNames[11];

// Advances the level number and builds the level, then runs the level start.
void new_level();
// A computer-driven actor at (x, y) for the current level; the caller owns it.
CActor *spawn_actor(int x, int y, CActor::EActorType type);
// 1 when a touches any other actor of the list.
int actorStuck(CActor *a);
// Frees the whole world: actors, items, the map.
void clean_up_game();

#endif
