// The five-entry high-score table.
#include "hisc.h"

#include <allegro.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int ENTRIES = 5;

// The two factors of the check value; the reader and the writer share them.
const uint32_t SUM_FACTOR = 2654435761u;
const uint32_t NAME_FACTOR = 16777619u;

const Thisc defaults[ENTRIES] = {
  {"Quillmoor", 400000, 8},
  {"Tin Kettle Studio", 200000, 6},
  {"Pekka Vrenk", 100000, 4},
  {"Pim the Pelicanist", 50000, 2},
  {"Rufus the Raincoat", 10000, 1},
};

}  // namespace

// Zeroed, so that the bytes after each name's NUL are zeros in the file.
Thisc *make_hisc_table() {
  // Each entry is 40 bytes, so the table takes 200; destroy_hisc_table frees it.
  return static_cast<Thisc *>(calloc(ENTRIES, sizeof(Thisc)));
}

void destroy_hisc_table(Thisc *table) {
  free(table);
}

// The name and both int arguments go unused; the sort keeps the defaults' order, since they
// already run from the highest score down.
void reset_hisc_table(Thisc *table, const char *, int, int) {
  for (int i = 0; i < ENTRIES; i++) {
    strcpy(table[i].name, defaults[i].name);
    table[i].score = defaults[i].score;
    table[i].level = defaults[i].level;
  }
  sort_hisc_table(table);
}

// Answers 1 when post's score beats any entry's; a zero score never qualifies.
int qualify_hisc_table(Thisc *table, Thisc post) {
  if (post.score == 0) return 0;
  for (int i = 0; i < ENTRIES; i++)
    if (table[i].score < post.score) return 1;
  return 0;
}

void enter_hisc_table(Thisc *table, Thisc post) {
  int pos = -1;
  uint32_t lowest_score = 10000000;
  uint32_t lowest_level = 10000000;
  for (int i = 0; i < ENTRIES; i++) {
    if (table[i].score < lowest_score || table[i].level < lowest_level) {
      pos = i;
      lowest_score = table[i].score;
      lowest_level = table[i].level;
    }
  }
  // The chosen slot is overwritten as it stands; nothing here re-sorts the table.
  if (pos >= 0) table[pos] = post;
}

void sort_hisc_table(Thisc *table) {
  bool swapped;
  do {
    swapped = false;
    for (int i = 0; i < ENTRIES - 1; i++) {
      // Swaps only on a strict less-than, so equal scores keep their order; the loop ends after a
      // pass with no swap.
      if (table[i].score < table[i + 1].score) {
        Thisc t = table[i];
        table[i] = table[i + 1];
        table[i + 1] = t;
        swapped = true;
      }
    }
  } while (swapped);
}

void draw_hisc_table(Thisc *table, BITMAP *bmp, FONT *font, int x, int y, int colour) {
  for (int i = 0; i < ENTRIES; i++) {
    // A damaged name may lack its NUL: it is drawn as its 32 bytes.
    char name[sizeof table[i].name + 1];
    memcpy(name, table[i].name, sizeof table[i].name);
    name[sizeof table[i].name] = '\0';
    // Rows are 20 pixels apart: entry 2 sits at y + 41.
    int row = y + 1 + 20 * i;
    textprintf_ex(bmp, font, x + 1, row, colour, -1, "%-20s", name);
    textprintf_right_ex(bmp, font, x + 201, row, colour, -1, "%6d", static_cast<int>(table[i].level));
    textprintf_right_ex(bmp, font, x + 281, row, colour, -1, "%6d", static_cast<int>(table[i].score));
  }
}

uint32_t generate_checksum(Thisc *entry) {
  // Unsigned arithmetic wraps modulo 2^32; the name adds bytes up to its NUL or its 32nd byte, so
  // bytes after the NUL leave the value unchanged.
  uint32_t v = (entry->score + entry->level) * SUM_FACTOR;
  for (size_t i = 0; i < sizeof entry->name && entry->name[i] != '\0'; i++)
    v = v * NAME_FACTOR + static_cast<unsigned char>(entry->name[i]);
  return v;
}

int load_hisc_table(Thisc *table, PACKFILE *f) {
  int ok = 1;
  for (int i = 0; i < ENTRIES; i++) {
    uint32_t stored = 0;
    // All five blocks are read even after a failure, and the table keeps whatever was read.
    long got = pack_fread(&table[i], sizeof(Thisc), f);
    long got_check = pack_fread(&stored, sizeof stored, f);
    // A block cut short is refused whatever its check values say.
    if (got != (long)sizeof(Thisc) || got_check != (long)sizeof stored) ok = 0;
    else if (stored != generate_checksum(&table[i])) ok = 0;
  }
  return ok;
}

void save_hisc_table(Thisc *table, PACKFILE *f) {
  for (int i = 0; i < ENTRIES; i++) {
    uint32_t check = generate_checksum(&table[i]);
    // Each entry takes 44 bytes on file, the record then its check value in host byte order, 220
    // bytes in all.
    pack_fwrite(&table[i], sizeof(Thisc), f);
    pack_fwrite(&check, sizeof check, f);
  }
}
