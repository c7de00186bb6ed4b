// Start-up's palette fix-up and its progress lines.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "colour_tables.h"
#include "fake_screen.h"
#include "game.h"
#include "startup.h"

namespace {
const auto *const env = ::testing::AddGlobalTestEnvironment(new FakeScreen);

void fill(PALETTE p, int seed) {
  for (int i = 0; i < PAL_SIZE; i++) {
    p[i].r = (i * 7 + seed) % 64;
    p[i].g = (i * 13 + seed) % 64;
    p[i].b = (i * 29 + seed) % 64;
    p[i].filler = static_cast<unsigned char>(i ^ seed);
  }
}
}  // namespace

TEST(PaletteFixUp, BlackFirstAndTheSecondQuarterHalvesTheFirst) {
  PALETTE main_pal, night, main_before, night_before;
  fill(main_pal, 5);
  fill(night, 40);
  memcpy(main_before, main_pal, sizeof(PALETTE));
  memcpy(night_before, night, sizeof(PALETTE));
  fix_palettes(main_pal, night);

  struct { RGB *after, *before; } pals[] = {{main_pal, main_before}, {night, night_before}};
  for (auto &p : pals) {
    EXPECT_EQ(p.after[0].r | p.after[0].g | p.after[0].b, 0);
    EXPECT_EQ(p.after[64].r | p.after[64].g | p.after[64].b, 0);
    for (int c = 1; c < 64; c++) {
      EXPECT_EQ(p.after[64 + c].r, p.before[c].r >> 1) << c;
      EXPECT_EQ(p.after[64 + c].g, p.before[c].g >> 1) << c;
      EXPECT_EQ(p.after[64 + c].b, p.before[c].b >> 1) << c;
      EXPECT_EQ(p.after[64 + c].filler, p.before[64 + c].filler) << c;  // left alone
      EXPECT_EQ(p.after[c].r, p.before[c].r) << c;
    }
    for (int c = 128; c < PAL_SIZE; c++) EXPECT_EQ(p.after[c].g, p.before[c].g) << c;
  }
}

// The progress lines as start-up gets them: each finished row of the two
// colour tables calls progress, which paints the next two rows of the
// screen, so the screen is painted from the top down while the lighting
// table is built.
std::vector<int> *painted_rows;
int tables_calls = 0;

// The rows painted in colour 1 from the top, or -1 when a row below them is
// painted too or a row is painted only in part.
int painted_from_top() {
  int y = 0;
  auto row_is = [](int row, int c) {
    for (int x : {0, 1, 160, 318, 319})
      if (getpixel(screen, x, row) != c) return false;
    return true;
  };
  while (y < 240 && row_is(y, 1)) y++;
  for (int below = y; below < 240; below++)
    if (!row_is(below, 0)) return -1;
  return y;
}

void watched_progress(int pos) {
  progress(pos);
  tables_calls++;
  painted_rows->push_back(painted_from_top());
}

TEST(Progress, TheTablesCallItForEachRowAndTheLightTablePaintsTheScreenTopDown) {
  PALETTE pal;
  fill(pal, 11);
  static COLOR_MAP dark, trans;
  std::vector<int> light_rows, trans_rows;
  clear_to_color(screen, 0);

  painted_rows = &light_rows;
  make_light_table(&dark, pal, 0, 0, 0, watched_progress);
  const int light_calls = tables_calls;
  painted_rows = &trans_rows;
  make_trans_table(&trans, pal, 180, 180, 180, watched_progress);

  EXPECT_EQ(light_calls, 255);
  EXPECT_EQ(tables_calls - light_calls, 256);
  ASSERT_EQ(light_rows.size(), 255u);
  for (int call = 0; call < 255; call++)
    ASSERT_EQ(light_rows[call], std::min(2 * (call + 1), 240)) << "call " << call;
  for (int rows : trans_rows) ASSERT_EQ(rows, 240);

  // Each later call paints two rows below the screen, which are clipped
  // away.
  for (int call = 0; call < 10; call++) progress(call);
  for (int y = 0; y < 240; y++) ASSERT_EQ(getpixel(screen, 200, y), 1) << y;
}
