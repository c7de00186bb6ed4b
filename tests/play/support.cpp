/*
 * Sets up the library for the play tests with no hardware behind it. A global test environment
 * installs a system without drivers, a test joystick whose polls are counted, a memory bitmap as
 * the 320x240 screen, a twenty-entry datafile of solid-colour bitmaps, palettes and fonts, and
 * colour tables that change only marked colours. rand() is replaced by a generator that hands out
 * queued numbers first, and get_string by a recorder that writes a scripted name. reset_play puts
 * the globals back before each test; make_world, add_actor and add_item then build a level in
 * memory, and rows_of reads back where a colour was drawn.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include "CTile.h"
#include "level.h"

Record rec;
// reset_play empties only the queue, so draws keeps counting across tests.
Rand rnd;

// Hands out the test record as the shared Recorder, so events logged through recorder() and those
// logged below land in one list.
Recorder &recorder() { return rec; }

// The random generator of the whole test program.
extern "C" int rand() noexcept {
  // Queued draws are counted too, so draws is the total number of calls.
  rnd.draws++;
  if (!rnd.queued.empty()) {
    int r = rnd.queued.front();
    rnd.queued.pop_front();
    return r;
  }
  // The fallback state starts once and is never reset, so the fixed sequence carries on from one
  // test to the next.
  static unsigned state = 12345;
  state = state * 1103515245u + 12345u;
  // The shift leaves a value within 0..0x7fffffff, so the result is never negative.
  return int((state >> 1) & 0x7fffffff);
}

// The name entry, recorded.

int get_string(BITMAP *target, char *name, int max, FONT *font, int x, int y, int colour) {
  rec.events.push_back("get_string");
  // Stored in the order max, x, y, colour, as Record documents.
  rec.get_string_args = {max, x, y, colour};
  EXPECT_EQ(target, swap_screen);
  EXPECT_EQ(font, hud_font());
  // The hook runs before the name is written, so a test can still change name_to_enter from it.
  if (rec.on_get_string)
    rec.on_get_string();
  strcpy(name, rec.name_to_enter);
  return 0;
}

namespace {

// The count is raised before the hook runs, so the hook sees 1 on the first poll, 2 on the second,
// and so on.
int test_joy_poll() {
  rec.joy_polls++;
  if (rec.on_joy_poll)
    rec.on_joy_poll(rec.joy_polls);
  return 0;
}
int test_joy_init() { return 0; }
void test_joy_exit() {}

JOYSTICK_DRIVER test_joystick = {
    AL_ID('T', 'E', 'S', 'T'), "", "", "test", test_joy_init, test_joy_exit,
    test_joy_poll, nullptr, nullptr, nullptr, nullptr};

void no_palette(const RGB *, int, int, int) {}
GFX_DRIVER fake_gfx_driver;

// Nineteen usable entries and a DAT_END entry at index 19 that ends the datafile.
DATAFILE fake_gfx[20];
RGB day[PAL_SIZE], night[PAL_SIZE];

BITMAP *solid(int w, int h, int colour) {
  BITMAP *b = create_bitmap(w, h);
  clear_to_color(b, colour);
  return b;
}

void make_fake_gfx() {
  // Every entry is first marked as a bitmap with no data; the code below then fills in each of
  // indices 0 to 18.
  for (int i = 0; i < 19; i++)
    fake_gfx[i] = {nullptr, DAT_BITMAP, 0, nullptr};
  fake_gfx[19] = {nullptr, DAT_END, 0, nullptr};

  for (int c = 0; c < PAL_SIZE; c++) {
    // Each index gets its own red in the day palette and its own green in the night one, both
    // within 0..63; index 70, for example, has day red 6 and night green 57.
    day[c] = {(unsigned char)(c % 64), 20, 63, 0};
    night[c] = {0, (unsigned char)(63 - c % 64), 5, 0};
  }
  fake_gfx[0] = {day, DAT_PALETTE, 0, nullptr};
  fake_gfx[4] = {night, DAT_PALETTE, 0, nullptr};

  fake_gfx[1].dat = solid(10, 4, BAR1);
  fake_gfx[2].dat = solid(10, 4, BAR2);
  fake_gfx[3].dat = solid(8, 8, ICON3);
  fake_gfx[5].dat = solid(8, 8, ICON5);
  fake_gfx[18].dat = solid(8, 8, ICON18);
  for (int f : {6, 7, 8})
    fake_gfx[f] = {font, DAT_FONT, 0, nullptr};

  // Nine 16x24 frames, frame f coloured ITEM_STRIP + f, so a drawn item shows which frame was
  // used: frame 8 draws colour 78.
  BITMAP *strip = create_bitmap(16 * 9, 24);
  for (int f = 0; f < 9; f++)
    rectfill(strip, 16 * f, 0, 16 * f + 15, 23, ITEM_STRIP + f);
  fake_gfx[10].dat = strip;

  fake_gfx[9].dat = solid(256, 32, HUMAN_SHEET);
  fake_gfx[12].dat = solid(256, 32, PLAYER_SHEET);
  fake_gfx[16].dat = solid(256, 32, ZOMBIE_SHEET);
  fake_gfx[17].dat = solid(256, 32, ZOMBIE_PLAYER_SHEET);
  // These two sheets are coloured with their own datafile index.
  fake_gfx[11].dat = solid(40, 20, 11);
  fake_gfx[13].dat = solid(320, 8, 13);
  fake_gfx[14].dat = solid(16 * 9, 24, FLOOR);
  fake_gfx[15].dat = solid(16 * 5, 48, WALL);
}

// The lighting table darkens only the band and shadow colours; the
// translucency table mixes only the overview map's two colours. Everything
// else passes unchanged, so each mix is seen for what it is.
void make_colour_tables() {
  for (int a = 0; a < PAL_SIZE; a++)
    for (int b = 0; b < PAL_SIZE; b++) {
      // Row 100 of dark_map gives DARK and row 150 gives SHADOW, and any other row gives back the
      // second index: data[100][7] is 200, data[3][7] is 7. trans_map instead gives back the first
      // index unless it is 2 or 5: data[5][9] is 205, data[9][5] is 9.
      dark_map.data[a][b] = a == 100 ? DARK : a == 150 ? SHADOW : b;
      trans_map.data[a][b] = a == 2 ? MAP_WALL : a == 5 ? MAP_FLOOR : a;
    }
}

int no_key() { return 0; }

class PlayEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    // At depth 8 a colour is a palette index, so the enum colours in support.h can be compared
    // straight against getpixel results.
    set_color_depth(8);
    // No keyboard driver: keys arrive through the buffer and key[] only.
    install_keyboard_hooks(no_key, no_key);
    joystick_driver = &test_joystick;
    // A single joystick, using the test driver, so every poll goes through test_joy_poll and is
    // counted.
    num_joysticks = 1;

    // A memory bitmap stands in for the screen of the 320x240 mode.
    fake_gfx_driver.w = 320;
    fake_gfx_driver.h = 240;
    fake_gfx_driver.set_palette = no_palette;
    screen = create_bitmap(320, 240);
    // The driver reports the 320x240 mode and carries no_palette as its palette hook.
    gfx_driver = &fake_gfx_driver;

    make_fake_gfx();
    gfx = fake_gfx;
    make_colour_tables();
    swap_screen = create_bitmap(320, 240);
    bar_screen = create_bitmap(320, 30);
    // swap_screen and bar_screen are built after gfx is set, the same order make_world and the
    // tests rely on.
    hiscores = make_hisc_table();
  }
};

::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new PlayEnvironment);

}  // namespace

// n must index one of the twenty entries; entries that hold a palette or a font come back cast to
// BITMAP* all the same.
BITMAP *sheet(int n) { return (BITMAP *)gfx[n].dat; }
// Entry 8 holds the library's own font, put there by make_fake_gfx.
FONT *hud_font() { return (FONT *)gfx[8].dat; }

void reset_play() {
  // The game's objects are freed before the record is cleared, so events logged while cleaning up
  // do not reach the next test.
  clean_up_game();
  release_all();
  clear_keybuf();
  rec.clear();
  rnd.queued.clear();
  reset_hisc_table(hiscores, "", 0, 0);
  for (int &g : sound_box)
    g = 0;
  // 2 is the state the tick tests expect while a level is in play; they see 10 once the game has
  // been quit.
  game_state = 2;
  score = 0;
  level = 1;
  show_level_name = 0;
  game_is_paused = 0;
  show_map = 0;
  brain_time = 0;
  brain_level = 0;
  game_over = 0;
  level_complete = 0;
  // The level starts with a bonus of 25.
  bonus = 25;
  tick_count = 0;
  zombie_count = 0;
  actor_count = 0;
  ok_to_cheat = 0;
  i_am_a_cheat = 0;
  music_vol = 0.5;
  sound_volume = 150;
  cycle_count = 0;
  game_count = 0;
  set_palette(day);
  clear_bitmap(swap_screen);
  clear_bitmap(screen);
}

void make_world(int w, int h) {
  // The map is built from the floor sheet and the wall sheet; every tile inside the outer ring is
  // then made walkable floor, frame 0. With the default 20x15 that is 18x13 open tiles.
  gameMap = new CMap(w, h, sheet(14), sheet(15), 1);
  for (int x = 1; x < w - 1; x++)
    for (int y = 1; y < h - 1; y++) {
      CTile *t = gameMap->tiles[x][y];
      t->solid = 0;
      t->bitmap = sheet(14);
      t->frame = 0;
    }
  // The player is made for the current level, so tests that want another level set level before
  // calling this.
  player = new CActor(CActor::PLAYER, 1, level);
  player->x = 100;
  player->y = 100;
  player->setFrames(sheet(12));
  actors.push_back(player);
}

CActor *add_actor(CActor::EActorType type, double x, double y) {
  // Spawned at (0, 0) and moved afterwards, so the caller's coordinates are kept exactly.
  CActor *a = spawn_actor(0, 0, type);
  a->x = x;
  a->y = y;
  actors.push_back(a);
  return a;
}

CItem *add_item(CItem::EItemType type, double x, double y) {
  CItem *it = new CItem(type);
  // A brain pack starts at frame 8 of the item strip and any other type at 4 * type; type 1 starts
  // at frame 4.
  it->setFrames(sheet(10), type == CItem::BRAIN_PACK ? 8 : 4 * type);
  it->x = x;
  it->y = y;
  items.push_back(it);
  return it;
}

int count_items(CItem::EItemType type) {
  int n = 0;
  // Every element of items is taken to be a CItem; each match adds one.
  for (ISortable *s : items)
    n += static_cast<CItem *>(s)->type == type;
  return n;
}

// Scans column x from top to bottom and keeps the first and last matching rows, so colour at rows
// 3 to 7 gives {3, 7}, with any gaps in between ignored.
std::pair<int, int> rows_of(BITMAP *bmp, int x, int c) {
  int first = -1, last = -1;
  for (int y = 0; y < bmp->h; y++)
    if (getpixel(bmp, x, y) == c) {
      if (first < 0)
        first = y;
      last = y;
    }
  return {first, last};
}
