// The globals the game data file reads and writes, without the rest of
// the game.
#include "game.h"

Thisc *hiscores = nullptr;
int sound_volume = 150;
int window = 1;
double music_vol = 0.5;
