// The sprite sheets' kept frame rows: drawn as the library's masked blit
// draws, and never from a sheet that is gone.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_blit.h"

namespace {

using frame_blit::kept_rows;
using frame_blit::masked;

unsigned next_random(unsigned &s) {
  s = s * 1103515245u + 12345u;
  return s >> 16;
}

std::vector<unsigned char> pixels(BITMAP *b) {
  std::vector<unsigned char> out;
  for (int y = 0; y < b->h; y++) out.insert(out.end(), b->line[y], b->line[y] + b->w);
  return out;
}

// Frame sx of sheet drawn both ways onto two 48x40 targets filled with 9,
// clipped to the rectangle (the whole target unless given).
struct Outcome {
  std::vector<unsigned char> mine, library;
};
struct Clip {
  int x1, y1, x2, y2;
};
Outcome draw_both(BITMAP *sheet, int sx, int dx, int dy, int h, Clip clip = {0, 0, 47, 39}) {
  BITMAP *a = create_bitmap(48, 40), *b = create_bitmap(48, 40);
  for (BITMAP *t : {a, b}) {
    clear_to_color(t, 9);
    set_clip_rect(t, clip.x1, clip.y1, clip.x2, clip.y2);
  }
  masked(sheet, a, sx, dx, dy, h);
  masked_blit(sheet, b, sx, 0, dx, dy, 16, h);
  Outcome o{pixels(a), pixels(b)};
  destroy_bitmap(a);
  destroy_bitmap(b);
  return o;
}

// Frame 0: row 2 all mask colour, the other rows 5.
BITMAP *first_sheet() {
  BITMAP *s = create_bitmap(32, 8);
  clear_to_color(s, 5);
  hline(s, 0, 2, 31, 0);
  return s;
}

void paint_all_seven(BITMAP *s) { clear_to_color(s, 7); }

}  // namespace

TEST(FrameRows, ASheetLetGoIsNeverDrawnFromItsOldRows) {
  // The rows of a sheet are let go with it; a sheet made afterwards, at
  // the same address or not, repainted or new, draws what it holds: all
  // 7, where rows kept from the first sheet would leave row 2 at 9.
  struct Case {
    const char *what;
    bool new_sheet;  // freed and another made, else the same one repainted
    bool keep_again;
  } cases[] = {
      {"the same sheet repainted, its rows kept again", false, true},
      {"the same sheet repainted, not kept again", false, false},
      {"freed and another made in its place, kept", true, true},
      {"freed and another made in its place, not kept", true, false},
  };
  for (const Case &c : cases) {
    BITMAP *sheet = first_sheet();
    frame_blit::keep_rows(sheet);
    ASSERT_NE(kept_rows(sheet, 0), nullptr) << c.what;
    // An object's hold on its sheet's rows, taken before they are let go.
    frame_blit::RowsOf held;
    EXPECT_EQ(held.frame(sheet, 0), kept_rows(sheet, 0)) << c.what;
    Outcome before = draw_both(sheet, 0, 4, 4, 8);
    EXPECT_EQ(before.mine, before.library) << c.what;

    frame_blit::drop_rows(sheet);
    EXPECT_EQ(kept_rows(sheet, 0), nullptr) << c.what;
    if (c.new_sheet) {
      destroy_bitmap(sheet);
      sheet = create_bitmap(32, 8);
    }
    paint_all_seven(sheet);
    if (c.keep_again) frame_blit::keep_rows(sheet);

    EXPECT_EQ(held.frame(sheet, 0), kept_rows(sheet, 0)) << c.what;
    Outcome after = draw_both(sheet, 0, 4, 4, 8);
    EXPECT_EQ(after.mine, after.library) << c.what;
    EXPECT_EQ(after.mine[6 * 48 + 4], 7) << c.what;  // row 2 of the frame
    frame_blit::drop_all_rows();
    destroy_bitmap(sheet);
  }
}

TEST(FrameRows, KeptForADatafilesBitmapsAndLetGoTogether) {
  BITMAP *sheet = first_sheet(), *narrow = create_bitmap(8, 8), *other = first_sheet();
  PALETTE pal;
  DATAFILE dat[4] = {};
  dat[0].type = DAT_BITMAP;
  dat[0].dat = sheet;
  dat[1].type = DAT_PALETTE;
  dat[1].dat = pal;
  dat[2].type = DAT_BITMAP;
  dat[2].dat = narrow;
  dat[3].type = DAT_END;
  frame_blit::keep_rows_of(dat);

  // Whole frames only: frame 1 at x 16, nothing between frames or beyond;
  // an object's hold finds the same.
  struct { BITMAP *sheet; int sx; bool kept; } cases[] = {
      {sheet, 0, true}, {sheet, 16, true}, {sheet, 8, false}, {sheet, 32, false},
      {sheet, -16, false}, {narrow, 0, false}, {other, 0, false},
  };
  frame_blit::RowsOf held;
  for (auto &c : cases) {
    EXPECT_EQ(kept_rows(c.sheet, c.sx) != nullptr, c.kept) << c.sx;
    EXPECT_EQ(held.frame(c.sheet, c.sx), kept_rows(c.sheet, c.sx)) << c.sx;
  }

  frame_blit::drop_all_rows();
  EXPECT_EQ(kept_rows(sheet, 0), nullptr);
  for (BITMAP *b : {sheet, narrow, other}) destroy_bitmap(b);
}

TEST(FrameRows, KeptFramesDrawAsTheLibrarysMaskedBlit) {
  // Sheets of every kind of row (full, empty, mixed, one pixel), some
  // taller than the 64 rows described, frames at and between whole frame
  // places, onto clipped targets at every edge.
  unsigned s = 4242;
  for (int sheet_h : {8, 24, 48, 70}) {
    BITMAP *sheet = create_bitmap(64, sheet_h);
    for (int y = 0; y < sheet_h; y++) {
      const int kind = next_random(s) % 4;
      for (int x = 0; x < 64; x++) {
        int c = 0;
        if (kind == 0) c = 1 + next_random(s) % 255;
        if (kind == 2) c = next_random(s) % 2 ? 0 : 1 + next_random(s) % 255;
        if (kind == 3) c = x % 16 == int(next_random(s) % 16) ? 200 : 0;
        putpixel(sheet, x, y, c);
      }
    }
    frame_blit::keep_rows(sheet);
    for (int i = 0; i < 3000; i++) {
      const int sx = int(next_random(s) % 6) * 16 - 16 + (next_random(s) % 8 == 0 ? 8 : 0);
      const int dx = int(next_random(s) % 72) - 20, dy = int(next_random(s) % 100) - 40;
      const int h = int(next_random(s) % 80);
      Clip clip = {0, 0, 47, 39};
      if (i % 2) {
        clip.x1 = int(next_random(s) % 20), clip.y1 = int(next_random(s) % 16);
        clip.x2 = clip.x1 + int(next_random(s) % 30), clip.y2 = clip.y1 + int(next_random(s) % 26);
      }
      Outcome o = draw_both(sheet, sx, dx, dy, h, clip);
      ASSERT_EQ(o.mine, o.library) << "sheet " << sheet_h << " rows, frame x " << sx << " to " << dx
                                   << "," << dy << ", " << h << " rows, clip " << clip.x1 << ","
                                   << clip.y1 << "-" << clip.x2 << "," << clip.y2;
    }
    frame_blit::drop_all_rows();
    destroy_bitmap(sheet);
  }
}

namespace {

// Two 48x40 bitmaps of the same noise under the same clip: the whole
// bitmap, or a random one of any size, at any place.
struct NoisyPair {
  BITMAP *a, *b;
  NoisyPair(unsigned &s, bool whole) : a(create_bitmap(48, 40)), b(create_bitmap(48, 40)) {
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 48; x++) a->line[y][x] = b->line[y][x] = (unsigned char)next_random(s);
    int x1 = int(next_random(s) % 20), y1 = int(next_random(s) % 16);
    int x2 = x1 + int(next_random(s) % 30), y2 = y1 + int(next_random(s) % 26);
    if (whole) x1 = 0, y1 = 0, x2 = 47, y2 = 39;
    set_clip_rect(a, x1, y1, x2, y2);
    set_clip_rect(b, x1, y1, x2, y2);
  }
  ~NoisyPair() {
    destroy_bitmap(a);
    destroy_bitmap(b);
  }
};

}  // namespace

TEST(Shadows, DrawAsTheLibrarysTranslucentLinesAndEllipses) {
  // Over noise, through a table that mixes every colour with every pixel
  // differently, at every edge of clips of all sizes: the shadows' pixels
  // as the library's line and ellipsefill leave them, ellipses of several
  // radii (their pixels touched twice too).
  COLOR_MAP *mix = new COLOR_MAP, *kept = color_map;
  for (int c = 0; c < PAL_SIZE; c++)
    for (int p = 0; p < PAL_SIZE; p++) mix->data[c][p] = (unsigned char)((p * 7 + c * 13 + 1) & 255);
  color_map = mix;
  drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
  unsigned s = 99;
  const int radii[][2] = {{6, 3}, {0, 0}, {1, 5}, {10, 2}, {3, 3}};
  for (int i = 0; i < 4000; i++) {
    NoisyPair pair(s, i % 3 == 0);
    BITMAP *a = pair.a, *b = pair.b;
    const int cx = int(next_random(s) % 70) - 11, cy = int(next_random(s) % 60) - 10;
    const int colour = int(next_random(s) % 256);
    ASSERT_TRUE(frame_blit::shadow_target(a));
    if (i % 2) {
      const int xa = cx + int(next_random(s) % 5), xb = cx + 12 - int(next_random(s) % 5);
      frame_blit::shadow_hline(a, xa, cy, xb, colour);
      line(b, xa, cy, xb, cy, colour);
    } else {
      const int *r = radii[i / 2 % 5];
      frame_blit::shadow_ellipse(a, cx, cy, r[0], r[1], colour);
      ellipsefill(b, cx, cy, r[0], r[1], colour);
    }
    ASSERT_EQ(pixels(a), pixels(b)) << i << ": at " << cx << "," << cy << ", clip " << a->cl << ","
                                    << a->ct << "-" << a->cr << "," << a->cb;
  }
  solid_mode();
  color_map = kept;
  delete mix;
}

TEST(Marks, ThinRectanglesDrawAsTheLibrarysRect) {
  // Rectangles up to two pixels across or down, given either way round, at
  // every edge of clips of all sizes, and wider ones that go to rect itself.
  unsigned s = 7;
  for (int i = 0; i < 4000; i++) {
    NoisyPair pair(s, i % 3 == 0);
    BITMAP *a = pair.a, *b = pair.b;
    const int rx = int(next_random(s) % 56) - 4, ry = int(next_random(s) % 48) - 4;
    const int w = int(next_random(s) % (i % 5 ? 2 : 6)), h = int(next_random(s) % 4);
    const bool flip = next_random(s) % 2;
    const int colour = int(next_random(s) % 256);
    const int ax = flip ? rx + w : rx, bx = flip ? rx : rx + w;
    const int ay = i % 2 ? ry : ry + h, by = i % 2 ? ry + h : ry;
    frame_blit::thin_rect(a, ax, ay, bx, by, colour);
    rect(b, ax, ay, bx, by, colour);
    ASSERT_EQ(pixels(a), pixels(b)) << i << ": " << ax << "," << ay << "-" << bx << "," << by;
  }
}

TEST(SeeThrough, FramesDrawAsTheLibrarysTransSpriteOfACopy) {
  // A sheet's frame copied out and drawn translucent by the library, and
  // the same straight from the sheet: over noise, through a table that
  // mixes every colour with every pixel differently, frames of colour 0
  // pixels among others, at every edge of clips of all sizes.
  COLOR_MAP *mix = new COLOR_MAP, *kept = color_map;
  for (int c = 0; c < PAL_SIZE; c++)
    for (int p = 0; p < PAL_SIZE; p++) mix->data[c][p] = (unsigned char)((p * 7 + c * 13 + 1) & 255);
  color_map = mix;
  unsigned s = 31;
  BITMAP *sheet = create_bitmap(48, 48);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 48; x++)
      sheet->line[y][x] = (unsigned char)(next_random(s) % 3 ? next_random(s) : 0);
  BITMAP *copy = create_bitmap(16, 48);
  for (int i = 0; i < 3000; i++) {
    NoisyPair pair(s, i % 3 == 0);
    const int sx = int(next_random(s) % 3) * 16, h = 1 + int(next_random(s) % 48);
    const int dx = int(next_random(s) % 70) - 18, dy = int(next_random(s) % 90) - 48;
    ASSERT_TRUE(frame_blit::trans_frame(sheet, pair.a, sx, dx, dy, h));
    BITMAP *part = create_sub_bitmap(copy, 0, 0, 16, h);
    blit(sheet, part, sx, 0, 0, 0, 16, h);
    draw_trans_sprite(pair.b, part, dx, dy);
    destroy_bitmap(part);
    ASSERT_EQ(pixels(pair.a), pixels(pair.b)) << i << ": frame x " << sx << ", " << h << " rows to "
                                              << dx << "," << dy;
  }
  // A frame not wholly within the sheet is left to the library.
  NoisyPair pair(s, true);
  EXPECT_FALSE(frame_blit::trans_frame(sheet, pair.a, 40, 0, 0, 48));
  // Of a sheet shorter than the frame, its rows only.
  NoisyPair tall(s, true);
  ASSERT_TRUE(frame_blit::trans_frame(sheet, tall.a, 16, 5, -3, 60));
  BITMAP *part = create_sub_bitmap(copy, 0, 0, 16, 48);
  blit(sheet, part, 16, 0, 0, 0, 16, 48);
  draw_trans_sprite(tall.b, part, 5, -3);
  destroy_bitmap(part);
  EXPECT_EQ(pixels(tall.a), pixels(tall.b));
  destroy_bitmap(copy);
  destroy_bitmap(sheet);
  color_map = kept;
  delete mix;
}

TEST(Rows, ClearedAsMemsetClears) {
  // Rows on words and off them, of whole bursts and of odd lengths: the
  // bytes cleared and not one beside them.
  unsigned s = 5;
  const int cases[][2] = {{0, 320}, {0, 32}, {4, 64}, {1, 64}, {2, 320}, {0, 33}, {0, 31}, {3, 7}};
  for (const auto &c : cases) {
    // The same noise from a base on 16 bytes in each.
    std::vector<unsigned char> mine(400), theirs(400);
    unsigned char *m = mine.data() + (16 - uintptr_t(mine.data()) % 16) % 16;
    unsigned char *t = theirs.data() + (16 - uintptr_t(theirs.data()) % 16) % 16;
    for (int i = 0; i < 380; i++) m[i] = t[i] = (unsigned char)(1 + next_random(s) % 255);
    frame_blit::zero_row(m + c[0], c[1]);
    memset(t + c[0], 0, size_t(c[1]));
    EXPECT_EQ(std::vector<unsigned char>(m, m + 380), std::vector<unsigned char>(t, t + 380))
        << "at " << c[0] << ", " << c[1] << " bytes";
  }
}
