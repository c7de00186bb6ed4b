// The lighting and translucency tables: the bytes of the library's
// create_light_table and create_trans_table, in a fraction of the time. The
// callback is called once for each finished row: 255 times while the
// lighting table is built (its last row, the palette's own colours, comes
// after them) and 256 times while the translucency table is built, as its
// own rows are done.
#ifndef COLOUR_TABLES_H
#define COLOUR_TABLES_H

#include <allegro.h>

void make_light_table(COLOR_MAP *table, const RGB *pal, int r, int g, int b, void (*callback)(int pos));
void make_trans_table(COLOR_MAP *table, const RGB *pal, int r, int g, int b, void (*callback)(int pos));

#endif
