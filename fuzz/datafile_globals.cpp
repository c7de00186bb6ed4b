// What the music box needs of the game, without the rest of the game.
#include <allegro.h>

DATAFILE *sfx = nullptr;
void log(const char *, ...) {}
