// The compiled-in loading image, usable before the library is installed.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data_support.h"
#include <vector>

// The datafile array compiled into the test binary; it is read directly, without any loading.
extern DATAFILE data[];

namespace {

// Four-character property ids, compared with the types in each object's property list.
constexpr int DATE = DAT_ID('D', 'A', 'T', 'E'), ORIG = DAT_ID('O', 'R', 'I', 'G'),
              XPOS = DAT_ID('X', 'P', 'O', 'S'), XSIZ = DAT_ID('X', 'S', 'I', 'Z'),
              YPOS = DAT_ID('Y', 'P', 'O', 'S'), YSIZ = DAT_ID('Y', 'S', 'I', 'Z');

struct Prop {
  int type;
  std::string text;  // empty: any non-empty text
};

// Walks d.prop up to DAT_END, matching type and text in order. An extra property stops the test
// before want is indexed past its end, and a missing one fails the final count.
void expect_props(const DATAFILE &d, const std::vector<Prop> &want) {
  ASSERT_NE(d.prop, nullptr);
  size_t i = 0;
  for (; d.prop[i].type != DAT_END; i++) {
    ASSERT_LT(i, want.size()) << "more properties than expected";
    EXPECT_EQ(d.prop[i].type, want[i].type) << "property " << i;
    if (want[i].text.empty()) {
      EXPECT_STRNE(d.prop[i].dat, "");
    } else {
      EXPECT_STREQ(d.prop[i].dat, want[i].text.c_str());
    }
  }
  EXPECT_EQ(i, want.size());
}

TEST(LoadingImage, ObjectsSizesAndProperties) {
  // A size of 3246 fixes the byte count that the compiled-in object declares for the picture.
  EXPECT_EQ(data[0].type, DAT_BITMAP);
  EXPECT_EQ(data[0].size, 3246);
  expect_props(data[0], {{DATE, "9-22-2007, 22:04"},
                         {DAT_NAME, "loading"},
                         {ORIG, ""},
                         {XPOS, "0"},
                         {XSIZ, "180"},
                         {YPOS, "0"},
                         {YSIZ, "18"}});
  EXPECT_EQ(data[1].type, DAT_PALETTE);
  EXPECT_EQ(data[1].size, 1024);
  expect_props(data[1], {{DATE, "9-22-2007, 22:04"},
                         {DAT_NAME, "loading_pal"},
                         {ORIG, get_datafile_property(&data[0], ORIG)}});
  EXPECT_EQ(data[2].type, DAT_END);
  EXPECT_EQ(data[2].size, 0);
  EXPECT_EQ(data[2].prop, nullptr);
}

TEST(LoadingImage, PictureIsReadyBeforeStartUp) {
  // Nothing installed yet in this test: the constructor made it usable.
  BITMAP *b = (BITMAP *)data[0].dat;
  ASSERT_EQ(b->w, 180);
  ASSERT_EQ(b->h, 18);
  EXPECT_EQ(bitmap_color_depth(b), 8);
  // The rows are contiguous and 180 bytes apart, so line[17][180] is the byte just past the last
  // pixel.
  for (int y = 1; y < 18; y++) EXPECT_EQ(b->line[y] - b->line[y - 1], 180);
  EXPECT_EQ(b->line[17][180], 0) << "the pixel array ends in one 0 byte";
  std::set<int> used;
  for (int y = 0; y < 18; y++)
    for (int x = 0; x < 180; x++) used.insert(b->line[y][x]);
  // Exactly these six colour indices appear, no more and no fewer.
  EXPECT_EQ(used, (std::set<int>{0, 48, 101, 154, 207, 255}));
  // The border is white: the words sit inside the picture.
  for (int x = 0; x < 180; x++) EXPECT_EQ(b->line[0][x], 255);
  for (int y = 0; y < 18; y++) EXPECT_EQ(b->line[y][0], 255);
}

TEST(LoadingImage, PaletteIsAGreyRamp) {
  const RGB *p = (const RGB *)data[1].dat;
  for (int i = 0; i < 256; i++) {
    SCOPED_TRACE(i);
    // Entry i holds i / 4 on each channel, so 0 maps to 0 and 255 maps to 63, which spans the full
    // 6-bit range.
    EXPECT_EQ(p[i].r, i / 4);
    EXPECT_EQ(p[i].g, i / 4);
    EXPECT_EQ(p[i].b, i / 4);
    EXPECT_EQ(p[i].filler, 0);
  }
}

TEST(LoadingImage, DrawsAsASprite) {
  // Drawing needs Allegro installed, unlike the raw reads in the tests above.
  start_allegro();
  BITMAP *screen_buf = create_bitmap_ex(8, 320, 240);
  clear_to_color(screen_buf, 7);
  BITMAP *b = (BITMAP *)data[0].dat;
  draw_sprite(screen_buf, b, 70, 100);
  for (int y = 0; y < 18; y++)
    for (int x = 0; x < 180; x++) {
      // Where the sprite has 0, the 7 it was cleared to must still show through.
      int want = b->line[y][x] ? b->line[y][x] : 7;  // 0 lets the screen through
      ASSERT_EQ(getpixel(screen_buf, 70 + x, 100 + y), want) << x << "," << y;
    }
  destroy_bitmap(screen_buf);
}

}  // namespace
