// The five-entry high-score table.
#ifndef HISC_H
#define HISC_H

#include <stddef.h>
#include <stdint.h>

struct BITMAP;
struct FONT;
struct PACKFILE;

struct Thisc {
  char name[32];
  uint32_t score;
  uint32_t level;
};
// Saved and loaded as it lies in memory: 40 bytes without padding, in the
// host's ABI and in the handheld's old one (which rounds struct sizes up to
// a multiple of 4 and aligns 64-bit fields to 4) alike.
static_assert(sizeof(Thisc) == 40 && offsetof(Thisc, score) == 32 && offsetof(Thisc, level) == 36,
              "Thisc is not the 40-byte record of the game data file");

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
