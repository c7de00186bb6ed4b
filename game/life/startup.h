// Start-up's palette work, shared with its tests.
#ifndef STARTUP_H
#define STARTUP_H

#include <allegro.h>

// Entry 0 black, entries 64-127 the halves of entries 0-63; both palettes
// in the same pass.
void fix_palettes(RGB *main_pal, RGB *night_pal);

#endif
