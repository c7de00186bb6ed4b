// The five-entry high-score table.
#ifndef HISC_H
#define HISC_H

#include <stdint.h>

struct BITMAP;
struct FONT;
struct PACKFILE;

struct Thisc {
  char name[32];
  uint32_t score;
  uint32_t level;
};

Thisc *make_hisc_table();
void destroy_hisc_table(Thisc *table);
void reset_hisc_table(Thisc *table, const char *name, int, int);
int qualify_hisc_table(Thisc *table, Thisc post);
void enter_hisc_table(Thisc *table, Thisc post);
void sort_hisc_table(Thisc *table);
void draw_hisc_table(Thisc *table, BITMAP *bmp, FONT *font, int x, int y, int colour);
uint32_t generate_checksum(Thisc *entry);
int load_hisc_table(Thisc *table, PACKFILE *f);
void save_hisc_table(Thisc *table, PACKFILE *f);

#endif
