// Shared pieces of the data maker: the palette layout, the glyph set and
// the painters of each object.
#ifndef QM_DATA_ART_H
#define QM_DATA_ART_H

#include <allegro.h>
#include <cstdint>
#include <string>
#include <vector>

// Palette indices. The game itself uses 0, 1, 2, 5, 6, 21, 24, 27, 37, 39
// and 240 by number; entries 64 to 127 are rebuilt at start-up as half-bright
// copies of 0 to 63, so no picture uses them.
enum : int {
  C_MASK = 0,
  C_BACKDROP = 1,
  C_MAP_WALL = 2,
  C_INK = 3,        // outline of sprites and tiles, near black
  C_INK2 = 4,       // dark shading
  C_MAP_FLOOR = 5,
  C_COUNT_EDGE = 6, // outline of the super-brain count
  C_STONE = 8,      // 8..15 stone greys, dark to light
  C_SKIN = 16,      // 16..20 skin, dark to light
  C_HUMAN = 21,     // 21..23 blue cloth; 21 is the human mark
  C_PLAYER = 24,    // 24..26 yellow jacket; 24 is the player mark
  C_ZOMBIE = 27,    // 27..31 zombie greens; 27 is the zombie mark
  C_BROWN = 32,     // 32..36 browns, dark to light
  C_PACK = 37,      // 37..38 orange; 37 is the pack mark
  C_BRAIN = 39,     // 39..43 brain pinks; 39 is the brain mark
  C_GRASS = 44,     // 44..51 grass greens, dark to light
  C_RED = 52,       // 52..55 reds
  C_PURPLE = 56,    // 56..59 purples
  C_GOLD = 60,      // 60..63 golds
  C_GREY = 128,     // 128..159 neutral grey ramp
  C_EARTH = 160,    // 160..175 earth browns
  C_MOSS = 176,     // 176..191 moss greens
  C_WATER = 192,    // 192..207 night-blue water
  C_LOGO = 208,     // 208..223 logo slime, light to dark
  C_MENU_FONT = 224, // 224..231 menu font, light to dark
  C_HUD_FONT = 232,  // 232..239 HUD font, light to dark
  C_CHEAT = 240,
  C_SMALL_FONT = 241, // 241..243
  C_BAR_GOOD = 244,   // 244..247 pink bar, light to dark
  C_BAR_BAD = 248,    // 248..251 zombie bar, light to dark
  C_UI_SHADE = 252,
  C_UI_INK = 253,
  C_UI_DARK = 254,
  C_WHITE = 255,
};

void make_palettes(PALETTE day, PALETTE night);

// Glyphs of our own letter design: rows of '#' and '.', top row first,
// 9 rows at most (rows 7 and 8 are the descender).
struct Glyph {
  int w = 0;
  std::vector<std::string> rows;
  bool on(int x, int y) const {
    return y >= 0 && y < (int)rows.size() && x >= 0 && x < w && rows[y][x] == '#';
  }
};
const Glyph &glyph(int c);  // ASCII 32..126; others give '?'
constexpr int GLYPH_ROWS = 9;
bool bold_on(const Glyph &g, int x, int y);

// Font sheets in the grid form that Allegro's font grabber reads (cells
// framed by colour 255), one cell per character from 32 to 126.
BITMAP *make_menu_font();
BITMAP *make_small_font();
BITMAP *make_hud_font();

// The pictures.
BITMAP *make_bar(bool good);
BITMAP *make_brain_icon();
BITMAP *make_super_icon();
BITMAP *make_zombie_icon();
BITMAP *make_logo();
BITMAP *make_bottom_strip();
BITMAP *make_item_strip();
BITMAP *make_floor_sheet();
BITMAP *make_wall_sheet();
enum class Figure { HUMAN, PLAYER, ZOMBIE, ZOMBIE_PLAYER };
BITMAP *make_actor_sheet(Figure who);

// The loading picture and its grey-ramp palette.
BITMAP *make_loading_picture();
void make_loading_palette(PALETTE pal);

// Sounds: mono 16-bit samples at SAMPLE_RATE.
constexpr int SAMPLE_RATE = 22050;
using Wave = std::vector<float>;
Wave make_groan();
Wave make_throw();
Wave make_game_over();
Wave make_high_score();
Wave make_level_complete();
Wave make_contact();
Wave make_brain_hit();
bool write_wav(const std::string &path, const Wave &w);

// The music module, ProTracker form.
std::vector<uint8_t> make_module();

// Helpers.
struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed ? seed : 1) {}
  uint32_t next() { s ^= s << 13; s ^= s >> 17; s ^= s << 5; return s; }
  int below(int n) { return (int)(next() % (uint32_t)n); }
  float unit() { return (next() & 0xFFFFFF) / float(0x1000000); }  // 0..1
};
void outline(BITMAP *b, int colour, bool diagonals);

#endif
