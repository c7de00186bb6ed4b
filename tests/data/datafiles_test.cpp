// The graphics datafile: what the game finds at each index, and whether
// the pictures fit the places and uses the game gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "data_support.h"

namespace {

// Fixture for gfx.dat: the datafile is loaded once for the whole suite under the game's password,
// and every test indexes the one shared DATAFILE array, so the position of each object in the file
// is what the tests pin down.
class Graphics : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. A failed load leaves gfx null, and SetUp then
  // turns that into a failure in each test instead of a crash.
  static void SetUpTestSuite() { gfx = load_game_datafile("gfx.dat", QUILLMOOR_DATA_PASSWORD); }
  // Runs after the last test. It unloads the shared array and nulls the pointer, so a later run of
  // the suite never sees freed memory.
  static void TearDownTestSuite() {
    if (gfx) unload_datafile(gfx);
    gfx = nullptr;
  }
  // The ASSERT ends each test before any helper dereferences a null gfx.
  void SetUp() override { ASSERT_NE(gfx, nullptr) << "gfx.dat does not load"; }

  // These casts take the type at index n on trust. Only EveryIndexHoldsItsKindAndSize checks those
  // types; the other tests cast without checking.
  static BITMAP *bmp(int n) { return (BITMAP *)gfx[n].dat; }
  static FONT *font_at(int n) { return (FONT *)gfx[n].dat; }
  static const RGB *pal(int n) { return (const RGB *)gfx[n].dat; }

  // Shared by every test of the fixture. It is written only by the two suite hooks.
  static DATAFILE *gfx;
};
DATAFILE *Graphics::gfx = nullptr;

// True when every pixel of the rectangle [x, x+w) by [y, y+h) is colour 0, the index that 8-bit
// sprites leave transparent.
bool empty(BITMAP *b, int x, int y, int w, int h) {
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++)
      if (getpixel(b, i, j) != 0) return false;
  return true;
}
// The opposite check: false at the first transparent pixel. A rectangle with zero width or height
// passes as both empty and opaque.
bool opaque(BITMAP *b, int x, int y, int w, int h) {
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++)
      if (getpixel(b, i, j) == 0) return false;
  return true;
}
// Compares two same-sized areas of one sheet that sit side by side. Both start at row 0, at
// columns x1 and x2, so they are frames in a strip.
bool same(BITMAP *b, int x1, int x2, int w, int h) {
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++)
      if (getpixel(b, x1 + i, j) != getpixel(b, x2 + i, j)) return false;
  return true;
}
// Weighted brightness on Allegro's 0-63 component scale. For example, white (63, 63, 63) gives 63,
// and pure blue (0, 0, 63) gives about 6.9.
double luma(const RGB &c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
// Euclidean distance between two palette colours. For example, (0, 0, 0) to (3, 4, 0) is 5.
double distance(const RGB &a, const RGB &b) {
  return std::sqrt(double((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
                          (a.b - b.b) * (a.b - b.b)));
}

// A text drawn in a font's own colours onto a clear bitmap.
BITMAP *render(FONT *f, const char *text) {
  // The width is at least 1 + 8, so even an empty text yields a valid bitmap. The 4-pixel margin
  // on each side keeps glyphs that overhang their advance inside the bitmap.
  BITMAP *b = create_bitmap_ex(8, std::max(1, text_length(f, text)) + 8, text_height(f) + 8);
  clear_to_color(b, 0);
  // A colour of -1 draws a colour font in its own colours. A background of -1 leaves the cleared 0
  // around the glyphs, so any nonzero pixel is ink.
  textout_ex(b, f, text, 4, 4, -1, -1);
  return b;
}

// Checks both sides of the password: the right one loads, while no password and a wrong one both
// give null.
TEST(GraphicsFile, LoadsOnlyUnderThePassword) {
  DATAFILE *d = load_game_datafile("gfx.dat", QUILLMOOR_DATA_PASSWORD);
  ASSERT_NE(d, nullptr);
  unload_datafile(d);
  EXPECT_EQ(load_game_datafile("gfx.dat", nullptr), nullptr);
  EXPECT_EQ(load_game_datafile("gfx.dat", "marble_on_sofa"), nullptr);
}

TEST_F(Graphics, EveryIndexHoldsItsKindAndSize) {
  struct Want {
    int index, type, w, h;  // w, h of a bitmap; 0 where any size serves
    const char *name;       // dat sorts by name: the number keeps the index
  };
  const Want table[] = {
      {0, DAT_PALETTE, 0, 0, "00_DAY_PALETTE_RGB"},
      {1, DAT_BITMAP, 0, 0, "01_BAR_LIGHT_PCX"},
      {2, DAT_BITMAP, 0, 0, "02_BAR_ZOMBIE_PCX"},
      {3, DAT_BITMAP, 0, 0, "03_ICON_BRAIN_PCX"},
      {4, DAT_PALETTE, 0, 0, "04_NIGHT_PALETTE_RGB"},
      {5, DAT_BITMAP, 0, 0, "05_ICON_SUPER_BRAIN_PCX"},
      {6, DAT_FONT, 0, 0, "06_MENU_FONT_PCX"},
      {7, DAT_FONT, 0, 0, "07_SMALL_FONT_PCX"},
      {8, DAT_FONT, 0, 0, "08_HUD_FONT_PCX"},
      {9, DAT_BITMAP, 256, 32, "09_HUMAN_PCX"},
      {10, DAT_BITMAP, 144, 24, "10_ITEMS_PCX"},
      {11, DAT_BITMAP, 0, 0, "11_LOGO_PCX"},
      {12, DAT_BITMAP, 256, 32, "12_PLAYER_PCX"},
      {13, DAT_BITMAP, 320, 0, "13_BOTTOM_STRIP_PCX"},
      {14, DAT_BITMAP, 144, 24, "14_FLOOR_PCX"},
      {15, DAT_BITMAP, 80, 48, "15_WALLS_PCX"},
      {16, DAT_BITMAP, 256, 32, "16_ZOMBIE_PCX"},
      {17, DAT_BITMAP, 256, 32, "17_ZOMBIE_PLAYER_PCX"},
      {18, DAT_BITMAP, 0, 0, "18_ICON_ZOMBIE_PCX"},
  };
  // Checks each row by name first, then by type. A wrong type ends the whole test, because the
  // casts after it would misread the object.
  for (const Want &w : table) {
    SCOPED_TRACE("gfx[" + std::to_string(w.index) + "]");
    EXPECT_STREQ(get_datafile_property(&gfx[w.index], DAT_NAME), w.name);
    ASSERT_EQ(gfx[w.index].type, w.type);
    if (w.type == DAT_PALETTE) {
      // 256 entries of r, g, b and filler at one byte each: 256 × 4 = 1024.
      EXPECT_EQ(gfx[w.index].size, 1024);
    }
    if (w.type == DAT_BITMAP) {
      EXPECT_EQ(bitmap_color_depth(bmp(w.index)), 8);
      // A zero in the table skips that dimension. For example, index 13 has only its width of 320
      // checked.
      if (w.w) {
        EXPECT_EQ(bmp(w.index)->w, w.w);
      }
      if (w.h) {
        EXPECT_EQ(bmp(w.index)->h, w.h);
      }
    }
  }
  // Index 19 must be the terminator, so the file holds exactly the 19 objects listed.
  EXPECT_EQ(gfx[19].type, DAT_END);
}

// Where the game draws each picture: it must stay on screen and off its
// neighbours.
TEST_F(Graphics, PicturesFitWhereTheGameDrawsThem) {
  // The right and bottom limits are exclusive: x plus the width may equal right but not pass it.
  struct Place {
    int index, x, y, right, bottom;
  };
  const Place table[] = {
      {3, 1, 216, 32, 240},    // left of the reload bar
      {5, 1, 176, 32, 216},    // above icon 3
      {18, 165, 210, 192, 240}, // left of the zombie bar
      {11, 15, 40, 320, 100},  // the logo, above the first menu row
      {13, 0, 232, 320, 240},  // the bottom strip
  };
  for (const Place &p : table) {
    SCOPED_TRACE("gfx[" + std::to_string(p.index) + "]");
    // For example, icon 3 drawn at x 1 must be at most 31 pixels wide to end by 32.
    EXPECT_LE(p.x + bmp(p.index)->w, p.right);
    EXPECT_LE(p.y + bmp(p.index)->h, p.bottom);
    EXPECT_FALSE(empty(bmp(p.index), 0, 0, bmp(p.index)->w, bmp(p.index)->h));
  }
  // The two bars have no place in the table; they are only required to draw something.
  for (int bar : {1, 2}) EXPECT_FALSE(empty(bmp(bar), 0, 0, bmp(bar)->w, bmp(bar)->h));
}

TEST_F(Graphics, SpriteSheetsWalkInFourDirections) {
  // Each sheet is 256x32: sixteen 16x32 frames, four per direction, with direction d starting at x
  // = d × 64.
  for (int sheet : {9, 12, 16, 17}) {
    SCOPED_TRACE("gfx[" + std::to_string(sheet) + "]");
    BITMAP *b = bmp(sheet);
    for (int f = 0; f < 16; f++) {
      SCOPED_TRACE("frame " + std::to_string(f));
      EXPECT_FALSE(empty(b, f * 16, 0, 16, 32));
      // Rows 24-31 of each frame form the foot box; a frame with no ink there fails.
      EXPECT_FALSE(empty(b, f * 16, 24, 16, 8)) << "feet are not in the foot box";
    }
    for (int dir = 0; dir < 4; dir++) {
      bool moves = false;
      // A direction counts as walking when at least one of its frames 1-3 differs from its frame
      // 0.
      for (int f = 1; f < 4; f++) moves |= !same(b, dir * 64, dir * 64 + f * 16, 16, 32);
      EXPECT_TRUE(moves) << "direction " << dir << " has one picture only";
      // Directions are told apart by their first frame only, and each pair is compared once.
      for (int other = dir + 1; other < 4; other++)
        EXPECT_FALSE(same(b, dir * 64, other * 64, 16, 32)) << dir << " looks like " << other;
    }
  }
  // The human, the zombie and the two players are told apart.
  for (int a : {9, 12, 16, 17})
    for (int b : {9, 12, 16, 17})
      if (a < b) {
        // Each of the six pairs is compared once (a < b), and the scan stops at the first
        // differing pixel.
        BITMAP *x = bmp(a), *y = bmp(b);
        bool differ = false;
        for (int i = 0; i < 256 && !differ; i++)
          for (int j = 0; j < 32 && !differ; j++) differ = getpixel(x, i, j) != getpixel(y, i, j);
        EXPECT_TRUE(differ) << a << " and " << b;
      }
}

TEST_F(Graphics, ItemStripHoldsBrainsPackAndVolumeIcons) {
  BITMAP *b = bmp(10);
  // The strip is 144 wide: nine 16x24 frames, and each must draw something.
  for (int f = 0; f < 9; f++) EXPECT_FALSE(empty(b, f * 16, 0, 16, 24)) << "frame " << f;
  // Frames 0-3 must also have ink in rows 8-23, not only in the top rows.
  for (int f = 0; f < 4; f++) EXPECT_FALSE(empty(b, f * 16, 8, 16, 16)) << "volume icon " << f;
  // Frames 0-3 and 4-7 must each animate. Frame 8 is only checked to be non-empty.
  for (int group : {0, 4}) {
    bool turns = false;
    for (int f = 1; f < 4; f++) turns |= !same(b, group * 16, (group + f) * 16, 16, 24);
    EXPECT_TRUE(turns) << "frames " << group << "-" << group + 3 << " do not animate";
  }
  // Compares frame 0 with frame 4, the first frame of each group.
  EXPECT_FALSE(same(b, 0, 64, 16, 24)) << "the super brain looks like a brain";
}

// A tile's own cell is covered: no hole shows the black under the map.
TEST_F(Graphics, TilesCoverTheirCells) {
  // Only rows 8-23 of each 16x24 floor frame and rows 32-47 of each 16x48 wall frame must be
  // opaque; the rows above them may be transparent.
  for (int f = 0; f < 9; f++) EXPECT_TRUE(opaque(bmp(14), f * 16, 8, 16, 16)) << "floor " << f;
  for (int f = 0; f < 5; f++) EXPECT_TRUE(opaque(bmp(15), f * 16, 32, 16, 16)) << "wall " << f;
  // Each of floor frames 2-8 must differ from both frame 0 and frame 1.
  for (int f = 2; f < 9; f++)
    EXPECT_FALSE(same(bmp(14), 0, f * 16, 16, 24) || same(bmp(14), 16, f * 16, 16, 24))
        << "floor " << f << " is not decorated";
  // Each of walls 1-4 must differ from wall 0 over the full 16x48 frame.
  for (int f = 1; f < 5; f++) EXPECT_FALSE(same(bmp(15), 0, f * 16, 16, 48)) << "wall " << f;
}

// Start-up rebuilds palette entries 64-127, so no picture may use them.
TEST_F(Graphics, NoPictureUsesTheRebuiltEntries) {
  std::string all;
  // Every printable ASCII character from 32 to 126 is rendered in all three fonts, so glyph
  // colours are checked as well as the bitmaps.
  for (int c = 32; c < 127; c++) all += char(c);
  std::vector<BITMAP *> texts;
  for (int n : {6, 7, 8}) texts.push_back(render(font_at(n), all.c_str()));
  std::vector<BITMAP *> pictures = texts;
  // The type check keeps palettes and fonts out of the bitmap list.
  for (int n = 1; n < 19; n++)
    if (gfx[n].type == DAT_BITMAP) pictures.push_back(bmp(n));
  for (BITMAP *b : pictures)
    for (int y = 0; y < b->h; y++)
      for (int x = 0; x < b->w; x++) {
        int c = getpixel(b, x, y);
        EXPECT_FALSE(c >= 64 && c < 128) << "colour " << c << " in a " << b->w << "x" << b->h;
        // The break leaves only the current row, so each offending row is reported at most once.
        if (c >= 64 && c < 128) break;
      }
  // Only the rendered texts are freed; the other bitmaps belong to gfx.
  for (BITMAP *b : texts) destroy_bitmap(b);
}

TEST_F(Graphics, FixedColoursAreToldApart) {
  // Index 0 is the day palette and index 4 is the night palette.
  for (int p : {0, 4}) {
    SCOPED_TRACE(p ? "night" : "day");
    const RGB *c = pal(p);
    // Entry 0 must be pure black.
    EXPECT_EQ(c[0].r + c[0].g + c[0].b, 0);
    // Overview map: walls, floor and the marks on them.
    const int map[] = {2, 5, 21, 24, 27, 37, 39};
    // Every pair of the listed entries must be at least 10 apart.
    for (int a : map)
      for (int b : map)
        if (a < b) {
          EXPECT_GE(distance(c[a], c[b]), 10) << a << " and " << b;
        }
    // A luma of 20 on the 0-63 scale keeps entry 240 readable against entry 0.
    EXPECT_GE(luma(c[240]), 20) << "the cheater banner on black";
    EXPECT_GE(distance(c[6], c[0]), 6) << "the count's outline";
  }
}

// Night falls on the ground more than on the figures, which keep their
// detail: no two colours of a sheet merge into one.
TEST_F(Graphics, FiguresStayReadableAtNight) {
  const RGB *night = pal(4);
  double ground = 0;
  int n = 0;
  // The mean night luma over rows 8-23 of the first two floor frames, the part
  // TilesCoverTheirCells requires to be opaque: 32 × 16 = 512 pixels.
  for (int x = 0; x < 32; x++)
    for (int y = 8; y < 24; y++, n++) ground += luma(night[getpixel(bmp(14), x, y)]);
  ground /= n;
  for (int sheet : {9, 10, 12, 16, 17}) {
    SCOPED_TRACE("gfx[" + std::to_string(sheet) + "]");
    std::set<int> used;
    double sum = 0;
    int count = 0;
    BITMAP *b = bmp(sheet);
    for (int y = 0; y < b->h; y++)
      for (int x = 0; x < b->w; x++) {
        int c = getpixel(b, x, y);
        // Transparent pixels are neither counted nor averaged.
        if (!c) continue;
        used.insert(c);
        // Colours with a day luma of 8 or less are left out of the average, but they still count
        // in used for the merge check.
        if (luma(pal(0)[c]) > 8) {  // leave out the outline
          sum += luma(night[c]);
          count++;
        }
      }
    // If a sheet had no pixel above luma 8, the result would be 0/0, which is NaN, and the
    // expectation fails.
    EXPECT_GT(sum / count, ground + 6) << "figures sink into the night ground";
    for (int a : used)
      for (int c : used)
        if (a < c && distance(pal(0)[a], pal(0)[c]) >= 4) {
          EXPECT_GE(distance(night[a], night[c]), 2) << "colours " << a << " and " << c << " merge";
        }
  }
}

TEST_F(Graphics, FontsAreColourFontsWithEveryCharacter) {
  for (int n : {6, 7, 8}) {
    SCOPED_TRACE("gfx[" + std::to_string(n) + "]");
    FONT *f = font_at(n);
    EXPECT_TRUE(is_color_font(f));
    // The range index -1 covers the whole font: it must begin at or below space and reach at least
    // '~'.
    EXPECT_LE(get_font_range_begin(f, -1), 32);
    EXPECT_GE(get_font_range_end(f, -1), 126);
    std::set<int> colours;
    // Characters 33-126 must each leave ink. Space draws none, so only its width is checked after
    // the loop.
    for (int c = 33; c < 127; c++) {
      char s[2] = {char(c), 0};
      BITMAP *b = render(f, s);
      int ink = 0;
      for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
          if (int p = getpixel(b, x, y)) {
            ink++;
            // Colours are gathered over all glyphs of the font, and at least two are required
            // overall.
            colours.insert(p);
          }
      EXPECT_GT(ink, 0) << "'" << s << "' draws nothing";
      EXPECT_GT(text_length(f, s), 0);
      destroy_bitmap(b);
    }
    EXPECT_GT(text_length(f, " "), 0);
    EXPECT_GE(colours.size(), 2u) << "drawn in one colour only";
  }
}

struct Text {
  int font;
  const char *text;
  int x;      // where it starts; -1 centred on 160
  int right;  // it must end before this
};

TEST_F(Graphics, TextsFitWhereTheGameDrawsThem) {
  const Text table[] = {
      // Menu font: the rows, help, credits, the score table's names.
      {6, "PLAY", 150, 320}, {6, "SCORES", 150, 320}, {6, "OPTIONS", 150, 320},
      {6, "SOUND VOL:", 130, 218}, {6, "MUSIC VOL:", 130, 218}, {6, "BACK", 130, 320},
      {6, "Zombies will try to convert your", -1, 320},
      {6, "friends into new zombies. Save", -1, 320},
      {6, "them by giving new brains.", -1, 320},
      {6, "Joystick to move, button X for brains.", -1, 320},
      {6, "Press L to see the map.", -1, 320},
      {6, "Thanks for playing", -1, 320},
      {6, "Code, gfx and sfx by Pekka Vrenk", -1, 320},
      {6, "Music by Orvald Brekkmar", -1, 320},
      {6, "GP2X version by Vexor", -1, 320},
      // HUD font: pause, banners, level names, name entry.
      {8, "GAME PAUSED", -1, 320}, {8, "X TO QUIT - B TO CONTINUE", -1, 320},
      {8, "GAME OVER", -1, 320}, {8, "LEVEL COMPLETE", -1, 320},
      {8, "BRAAAINS!", -1, 320}, {8, "It ends tonight", -1, 320},
      {8, "Wow, you're good.", -1, 320}, {8, "moon shadow", -1, 320},
      {8, "HIGH SCORE! ENTER YOUR NAME:", -1, 320},
      // Small font: version and the cheater banner.
      {7, "v1.1-3", 265, 320}, {7, "A CHEATER IS YOU!", -1, 320},
  };
  for (const Text &t : table) {
    SCOPED_TRACE(t.text);
    int len = text_length(font_at(t.font), t.text);
    // A centred text starts at 160 - len / 2. For example, a len of 101 starts at 110 and ends at
    // 211.
    int x = t.x >= 0 ? t.x : 160 - len / 2;
    EXPECT_GE(x, 0);
    EXPECT_LE(x + len, t.right);
  }
  EXPECT_LE(text_height(font_at(6)), 20) << "menu rows are 20 pixels apart";
  EXPECT_LE(text_height(font_at(8)) - 1, 30) << "the status band is 30 rows, text at y -1";
}

// The title runs from x 4, the score is centred on 160, and the level ends at 316. Each must end
// before the next begins, measured with the widest strings "Score: 9999999" and "Level: 11".
TEST_F(Graphics, StatusBandTextsDoNotMeet) {
  FONT *f = font_at(8);
  int title_end = 4 + text_length(f, "Quillmoor");
  int score = text_length(f, "Score: 9999999");
  int level_start = 316 - text_length(f, "Level: 11");
  EXPECT_LT(title_end, 160 - score / 2);
  EXPECT_LT(160 + score / 2, level_start);
}

// Columns: the name starts at 21, the level ends at 221, and the score ends at 301.
TEST_F(Graphics, ScoreTableColumnsDoNotMeet) {
  FONT *f = font_at(6);
  const struct {
    const char *name;
    int level, score;
  } rows[] = {{"Quillmoor", 8, 400000},           {"Tin Kettle Studio", 6, 200000},
              {"Pekka Vrenk", 4, 100000},         {"Pim the Pelicanist", 2, 50000},
              {"Rufus the Raincoat", 1, 10000},   {"something went wrong", 11, 999999}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    char name[64], level[16], score[16];
    // %-20s pads the name to 20 characters, so the padded width is measured, and a longer name is
    // kept whole. The last row's name is exactly 20 characters.
    std::snprintf(name, sizeof name, "%-20s", r.name);
    std::snprintf(level, sizeof level, "%6d", r.level);
    std::snprintf(score, sizeof score, "%6d", r.score);
    EXPECT_LE(21 + text_length(f, name), 221 - text_length(f, level));
    // The score column must start no earlier than 221, where the level column ends.
    EXPECT_LE(221, 301 - text_length(f, score));
  }
}

}  // namespace
