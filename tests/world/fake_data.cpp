// A small graphics and sound datafile of the right shapes for the tests.
#include <allegro.h>

#include "world_support.h"

namespace {

// Nineteen entries and a DAT_END terminator at index 19: palettes at 0 and 4, fonts at 6 to 8,
// frame sheets at 9, 10, 12 and 14 to 17, and 16x16 bitmaps of colour 5 everywhere else.
DATAFILE fake_gfx[20];
// Entry 0 is typed MOD with no data, entries 1 to 7 are samples, and entry 8 ends the list.
DATAFILE fake_sfx[9];
PALETTE fake_palette;

// Lays count frames of fw by fh side by side on colour 0 and fills the top rows rows of frame f
// with colour + f, so each frame can be told apart. For example, (12, 16, 24, c, 16) gives a
// 192x24 strip whose frame 3 fills x 48-63, rows 0-15, with c + 3.
BITMAP *frames(int count, int fw, int fh, int colour, int rows) {
  BITMAP *b = create_bitmap(count * fw, fh);
  clear_to_color(b, 0);
  for (int f = 0; f < count; f++)
    rectfill(b, f * fw, 0, f * fw + fw - 1, rows - 1, colour + f);
  return b;
}

void set(DATAFILE *d, int i, int type, void *dat) {
  d[i].dat = dat;
  d[i].type = type;
  d[i].size = 0;
  d[i].prop = nullptr;
}

}  // namespace

namespace wt {

void make_fake_data() {
  // A grey ramp where i / 4 keeps each component in 0-63, so entry 255 gives 63.
  for (int i = 0; i < 256; i++)
    fake_palette[i].r = fake_palette[i].g = fake_palette[i].b = i / 4;
  // Every slot first gets a plain bitmap, and the calls below replace the ones that need another
  // type or a frame sheet.
  for (int i = 0; i < 19; i++) {
    BITMAP *small = create_bitmap(16, 16);
    clear_to_color(small, 5);
    set(fake_gfx, i, DAT_BITMAP, small);
  }
  set(fake_gfx, 0, DAT_PALETTE, fake_palette);
  set(fake_gfx, 4, DAT_PALETTE, fake_palette);
  set(fake_gfx, 6, DAT_FONT, font);
  set(fake_gfx, 7, DAT_FONT, font);
  set(fake_gfx, 8, DAT_FONT, font);
  for (int sheet : {9, 12, 16, 17})
    set(fake_gfx, sheet, DAT_BITMAP, frames(16, 16, 32, SPRITE_COLOUR, 24));
  set(fake_gfx, 10, DAT_BITMAP, frames(12, 16, 24, ITEM_COLOUR, 16));
  set(fake_gfx, 14, DAT_BITMAP, frames(9, 16, 24, FLOOR_COLOUR, 24));
  set(fake_gfx, 15, DAT_BITMAP, frames(5, 16, 48, WALL_COLOUR, 48));
  set(fake_gfx, 19, DAT_END, nullptr);

  set(fake_sfx, 0, DAT_ID('M', 'O', 'D', ' '), nullptr);
  // Seven samples, each 8-bit, mono, at 1000 Hz and 16 samples long.
  for (int i = 1; i < 8; i++) {
    SAMPLE *s = create_sample(8, 0, 1000, 16);
    set(fake_sfx, i, DAT_SAMPLE, s);
  }
  set(fake_sfx, 8, DAT_END, nullptr);
}

DATAFILE *fake_gfx_data() { return fake_gfx; }
DATAFILE *fake_sfx_data() { return fake_sfx; }

// Casts the entry's data without checking, so it means something only for an index that holds a
// bitmap.
BITMAP *gfx_bitmap(int index) { return (BITMAP *)fake_gfx[index].dat; }
const SAMPLE *sfx_sample(int index) { return (const SAMPLE *)fake_sfx[index].dat; }

}  // namespace wt
