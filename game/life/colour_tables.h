// The lighting and translucency tables, built as the library's
// create_light_table and create_trans_table build them: the same bytes, the
// same callback calls between the same rows, in a fraction of the time.
#ifndef COLOUR_TABLES_H
#define COLOUR_TABLES_H

#include <allegro.h>

void make_light_table(COLOR_MAP *table, const RGB *pal, int r, int g, int b, void (*callback)(int pos));
void make_trans_table(COLOR_MAP *table, const RGB *pal, int r, int g, int b, void (*callback)(int pos));

#endif
