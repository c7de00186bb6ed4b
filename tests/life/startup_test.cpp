// Start-up's palette fix-up and its progress lines.
#include <allegro.h>
#include <gtest/gtest.h>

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

TEST(Progress, EachCallPaintsTheNextTwoRowsDownTheScreen) {
  clear_to_color(screen, 0);
  for (int call = 0; call < 30; call++) progress(call);
  for (int y = 0; y < 240; y++)
    for (int x : {0, 1, 160, 318, 319}) ASSERT_EQ(getpixel(screen, x, y), y < 60 ? 1 : 0) << x << "," << y;

  // 511 calls in all, as the two colour tables give; the rows below the
  // screen are clipped away.
  for (int call = 30; call < 511; call++) progress(call);
  for (int y = 0; y < 240; y++) ASSERT_EQ(getpixel(screen, 200, y), 1) << y;
}
