#include "support.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

Record rec;

Recorder &recorder() { return rec; }

// The services only the screens call, recorded.

void wait(int seconds) { rec.events.push_back("wait " + std::to_string(seconds)); }
void new_level() { rec.events.push_back("new_level"); }

void blit_to_screen(BITMAP *bmp) {
  EXPECT_EQ(bmp != nullptr, true);
  rec.presents++;
  if (rec.on_present)
    rec.on_present();
}

void draw_hisc_table(Thisc *table, BITMAP *bmp, FONT *font, int x, int y, int colour) {
  rec.hisc_table = table;
  rec.hisc_bitmap = bmp;
  rec.hisc_font = font;
  rec.hisc_args = {x, y, colour};
  if (rec.on_hisc)
    rec.on_hisc();
}

// The graphics datafile: the objects the screens draw, plain colours.

namespace {

DATAFILE fake_gfx[20];

BITMAP *solid(int w, int h, int colour) {
  BITMAP *b = create_bitmap(w, h);
  clear_to_color(b, colour);
  return b;
}

void make_fake_gfx() {
  for (int i = 0; i < 19; i++)
    fake_gfx[i] = {nullptr, DAT_BITMAP, 0, nullptr};
  fake_gfx[19] = {nullptr, DAT_END, 0, nullptr};

  fake_gfx[6] = {font, DAT_FONT, 0, nullptr};
  fake_gfx[7] = {font, DAT_FONT, 0, nullptr};
  fake_gfx[8] = {font, DAT_FONT, 0, nullptr};

  // Item strip: frames 16 wide, 24 high; the icon piece of frame f is
  // 16x16 at (16f, 8). Its top rows stay transparent.
  BITMAP *items = create_bitmap(16 * 9, 24);
  clear_to_color(items, 0);
  for (int f = 0; f < 9; f++)
    rectfill(items, 16 * f, 8, 16 * f + 15, 23, ICON_COLOUR + f);
  fake_gfx[10].dat = items;

  // Logo: its corner pixel is transparent.
  BITMAP *logo = solid(40, 20, LOGO_COLOUR);
  putpixel(logo, 0, 0, 0);
  fake_gfx[11].dat = logo;

  // Player sheet: the first frame is the cursor, the rest another colour.
  BITMAP *sheet = solid(256, 32, 99);
  rectfill(sheet, 0, 0, 15, 31, PLAYER_COLOUR);
  putpixel(sheet, 0, 0, 0);
  fake_gfx[12].dat = sheet;

  fake_gfx[13].dat = solid(320, 8, STRIP_COLOUR);
}

int no_key() { return 0; }

class ScreensEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    set_color_depth(8);
    // No keyboard driver: keys arrive through the buffer and key[] only.
    install_keyboard_hooks(no_key, no_key);
    make_fake_gfx();
    gfx = fake_gfx;
    swap_screen = create_bitmap(320, 240);
  }
};

::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new ScreensEnvironment);

} // namespace

FONT *menu_font() { return (FONT *)gfx[6].dat; }

void type_key(int scancode, int c) { simulate_keypress((scancode << 8) | (c & 0xff)); }

void reset_screens() {
  release_all();
  clear_keybuf();
  rec.clear();
  title_data[0] = title_data[1] = 0;
  game_state = 1;
  sound_volume = 150;
  music_vol = 0.5;
  ok_to_cheat = i_am_a_cheat = 0;
  cycle_count = 0;
  game_count = 0;
  clear_to_color(swap_screen, 0);
}

bool shows_text(BITMAP *bmp, FONT *f, const char *text, int x, int y, int fg, int bg) {
  int w = text_length(f, text), h = text_height(f);
  BITMAP *got = create_bitmap(w, h);
  BITMAP *want = create_bitmap(w, h);
  blit(bmp, got, x, y, 0, 0, w, h);
  blit(bmp, want, x, y, 0, 0, w, h);
  textout_ex(want, f, text, 0, 0, fg, bg);
  bool same = true;
  for (int j = 0; j < h && same; j++)
    same = memcmp(got->line[j], want->line[j], w) == 0;
  destroy_bitmap(got);
  destroy_bitmap(want);
  return same;
}

bool shows_centred(BITMAP *bmp, FONT *f, const char *text, int cx, int y, int fg, int bg) {
  return shows_text(bmp, f, text, cx - text_length(f, text) / 2, y, fg, bg);
}
