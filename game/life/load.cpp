// The loading picture, compiled in. The build draws it (data/font.cpp),
// and Allegro's dat2c turns it into the image set `data`: the bitmap
// `loading` and its grey-ramp palette `loading_pal`, made usable before
// main by the library's constructor.
// dat2c writes its property texts as plain char pointers.
#pragma GCC diagnostic ignored "-Wwrite-strings"
#include "loading_dat.c"
