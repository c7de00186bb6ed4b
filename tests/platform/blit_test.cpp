// The blitter-driven drawing operations: how they program the blitter, and
// that the simulated blitter then leaves the screen exactly as the
// library's own software routines leave a memory bitmap.
#include "platform_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Register words of a blitter start, by byte offset / 4.
enum { DST_CTRL = 0, DST_ADDR = 1, DST_STRIDE = 2, SRC_CTRL = 3, SRC_ADDR = 4, SRC_STRIDE = 5,
       PAT_CTRL = 8, FG = 9, BG = 10, SIZE = 11, CTRL = 12 };

typedef std::vector<gp2x_sim_blit_record> blit_log;

// The blitter starts that one step makes.
blit_log starts_of(const std::function<void()> &step) {
  // Counts the blitter starts before and after the step and reads back that many records from the
  // simulator's history, so earlier tests' starts are never included; every start must be accepted
  // and the blitter must be idle once the step returns.
  unsigned long before = gp2x_sim_blit_ops();
  step();
  unsigned long n = gp2x_sim_blit_ops() - before;
  blit_log log(n);
  if (n)
    EXPECT_EQ(gp2x_sim_blit_history(log.data(), static_cast<int>(n)), static_cast<int>(n));
  for (const gp2x_sim_blit_record &r : log)
    EXPECT_FALSE(r.refused);
  EXPECT_EQ(gp2x_sim_blit_busy(), 0) << "blitter left busy";
  return log;
}

// One operation followed by the do-nothing one; gives the operation.
gp2x_sim_blit_record one_op(const std::function<void()> &step) {
  // Each drawing operation is expected to end with a fixed do-nothing start (8 pixels by 1 row at
  // the base of video memory, no pattern); its registers are checked here and the real operation,
  // the first start, is returned.
  blit_log log = starts_of(step);
  EXPECT_EQ(log.size(), 2u);
  // On a wrong count a zeroed record is returned, so the caller's checks fail instead of indexing
  // past the log.
  if (log.size() != 2)
    return gp2x_sim_blit_record{};
  const gp2x_sim_blit_record &d = log[1];
  EXPECT_EQ(d.reg[CTRL], 0x7AAu);
  EXPECT_EQ(d.reg[DST_CTRL], 0x60u);
  EXPECT_EQ(d.reg[DST_ADDR], GP2X_VIDMEM_PHYS);
  EXPECT_EQ(d.reg[SRC_CTRL], 0x100u);
  EXPECT_EQ(d.reg[PAT_CTRL], 0u);
  EXPECT_EQ(d.reg[SIZE], 0x00010008u);
  return log[0];
}

class Gp2xBlitter : public installed {
protected:
  // Text mode is restored before the refusal count is checked, so starts made while the mode is
  // shut down are counted too.
  void TearDown() override {
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    EXPECT_EQ(gp2x_sim_blit_refusals(), 0u);
    installed::TearDown();
  }
  // vh gives the virtual height; 480 puts a second screen's worth of video memory below the
  // visible 240 rows for off-screen sources. bpp_ is the byte size of one pixel, which phys()
  // uses.
  void set_mode(int depth, int vh = 0) {
    set_color_depth(depth);
    ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, 320, 240, 0, vh), 0) << allegro_error;
    bpp_ = depth / 8;
  }
  // Physical address of a pixel: base plus row times VIRTUAL_W plus column, all scaled by bytes
  // per pixel.
  uint32_t phys(int x, int y) { return GP2X_VIDMEM_PHYS + (y * VIRTUAL_W + x) * bpp_; }
  int bpp_ = 1;
};

// x1 < 0 marks a fill that must make no blitter start at all; the others give the clipped
// rectangle with x1 <= x2 and y1 <= y2, whatever order the call used.
TEST_F(Gp2xBlitter, FillsClipToTheScreen) {
  set_mode(8);
  struct fill_case {
    const char *what;
    std::function<void()> draw;
    int x1, y1, x2, y2;     // the fill, or x1 < 0 for none
  } cases[] = {
    { "hline across both edges", [] { hline(screen, 330, 10, -5, 7); }, 0, 10, 319, 10 },
    { "hline below the screen", [] { hline(screen, 0, 240, 319, 7); }, -1, 0, 0, 0 },
    { "hline above the screen", [] { hline(screen, 0, -1, 319, 7); }, -1, 0, 0, 0 },
    { "hline left of the screen", [] { hline(screen, -20, 5, -1, 7); }, -1, 0, 0, 0 },
    { "vline right of the screen", [] { vline(screen, 320, 0, 239, 7); }, -1, 0, 0, 0 },
    { "vline across both edges", [] { vline(screen, 0, -10, 500, 7); }, 0, 0, 0, 239 },
    { "rectfill", [] { rectfill(screen, 10, 20, 30, 40, 7); }, 10, 20, 30, 40 },
    { "rectfill, corners swapped", [] { rectfill(screen, 30, 40, 10, 20, 7); }, 10, 20, 30, 40 },
    { "rectfill, x swapped", [] { rectfill(screen, 30, 20, 10, 40, 7); }, 10, 20, 30, 40 },
    { "rectfill, y swapped", [] { rectfill(screen, 10, 40, 30, 20, 7); }, 10, 20, 30, 40 },
    { "rectfill, one pixel", [] { rectfill(screen, 9, 9, 9, 9, 7); }, 9, 9, 9, 9 },
    { "rectfill over the corner", [] { rectfill(screen, 300, 230, 400, 300, 7); }, 300, 230, 319, 239 },
    { "rectfill outside", [] { rectfill(screen, 320, 0, 400, 100, 7); }, -1, 0, 0, 0 },
    { "clear_to_color", [] { clear_to_color(screen, 7); }, 0, 0, 319, 239 },
  };
  for (const fill_case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.x1 < 0) {
      EXPECT_TRUE(starts_of(c.draw).empty());
      continue;
    }
    gp2x_sim_blit_record r = one_op(c.draw);
    // The address names the 32-bit word holding the first pixel and DST_CTRL its byte offset times
    // 8: rectfill at (9, 9) in 8 bits has byte offset 9 in its row, so DST_CTRL is 8. Using x1 % 4
    // alone holds because a 320-byte row keeps every row's start word-aligned.
    EXPECT_EQ(r.reg[DST_ADDR], phys(c.x1, c.y1) & ~3u);
    EXPECT_EQ(r.reg[DST_CTRL], (c.x1 % 4) * 8u);
    EXPECT_EQ(r.reg[DST_STRIDE], 320u);
    // Width in the low 16 bits and height in the high ones: rectfill 10..30 by 20..40 gives 21 |
    // (21 << 16).
    EXPECT_EQ(r.reg[SIZE], static_cast<uint32_t>((c.x2 - c.x1 + 1) | ((c.y2 - c.y1 + 1) << 16)));
    EXPECT_EQ(r.reg[PAT_CTRL], 0x30u);
    // A solid fill puts the colour in both FG and BG.
    EXPECT_EQ(r.reg[FG], 7u);
    EXPECT_EQ(r.reg[BG], 7u);
    EXPECT_EQ(r.reg[CTRL], 0x3F0u);
  }
}

// At 16 bits, x = 7 starts at byte 14, in the word at byte 12 (pixel 6) as its second half, hence
// 0x30; x = 4 is the word's first half, 0x20. At 8 bits the offset is (x % 4) * 8.
TEST_F(Gp2xBlitter, FillAddressesAndOffsetsAtBothDepths) {
  struct offset_case {
    int depth, x;
    uint32_t dst_ctrl;
    int addr_pixel;        // the pixel whose word the address names
  } cases[] = {
    { 8, 5, 0x08, 4 }, { 8, 4, 0x00, 4 }, { 8, 7, 0x18, 4 },
    { 16, 5, 0x30, 4 }, { 16, 4, 0x20, 4 }, { 16, 7, 0x30, 6 },
  };
  for (const offset_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " at " + std::to_string(c.depth));
    set_mode(c.depth);
    gp2x_sim_blit_record r = one_op([&] { hline(screen, c.x, 3, 100, 0x55); });
    EXPECT_EQ(r.reg[DST_CTRL], c.dst_ctrl);
    EXPECT_EQ(r.reg[DST_ADDR], phys(c.addr_pixel, 3));
    EXPECT_EQ(r.reg[DST_STRIDE], 320u * bpp_);
    EXPECT_EQ(r.reg[FG], 0x55u);
  }
}

// With clipping off, neither the clip rectangle nor the visible height limits the fill: rows
// 300..310 lie in the extra video memory. The reversed hline 200..150 becomes 150..200, 51 pixels,
// whose word starts at pixel 148.
TEST_F(Gp2xBlitter, WithClippingOffCoordinatesAreTakenAsGiven) {
  set_mode(8, 480);
  set_clip_rect(screen, 100, 100, 120, 120);
  set_clip_state(screen, FALSE);
  gp2x_sim_blit_record r = one_op([] { rectfill(screen, 10, 300, 30, 310, 9); });
  EXPECT_EQ(r.reg[DST_ADDR], phys(8, 300));
  EXPECT_EQ(r.reg[SIZE], 21u | (11u << 16));
  r = one_op([] { hline(screen, 200, 5, 150, 9); });
  EXPECT_EQ(r.reg[DST_ADDR], phys(148, 5));
  EXPECT_EQ(r.reg[SIZE], 51u | (1u << 16));
}

// The clip rectangle set on the sub-bitmap is ignored: the whole 101x55 area is filled. Its first
// pixel, x = 33 at 16 bits, is byte 66, the second half of the word at pixel 32.
TEST_F(Gp2xBlitter, ClearToColorFillsAWholeSubBitmap) {
  set_mode(16);
  BITMAP *sub = create_sub_bitmap(screen, 33, 17, 101, 55);
  set_clip_rect(sub, 5, 5, 20, 20);
  clear_to_color(screen, 0);
  gp2x_sim_blit_record r = one_op([&] { clear_to_color(sub, 0x1234); });
  EXPECT_EQ(r.reg[DST_ADDR], phys(32, 17));
  EXPECT_EQ(r.reg[DST_CTRL], 0x30u);   // its first pixel is the word's second
  EXPECT_EQ(r.reg[SIZE], 101u | (55u << 16));

  // Exactly its area, whatever its clip rectangle.
  int inside = 0, outside = 0;
  // inside counts area pixels that took the colour, outside counts any non-zero pixel elsewhere,
  // so both a short fill and a spill show up.
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      bool in = x >= 33 && x < 134 && y >= 17 && y < 72;
      int v = getpixel(screen, x, y);
      (in ? inside : outside) += in ? v == 0x1234 : v != 0;
    }
  EXPECT_EQ(inside, 101 * 55);
  EXPECT_EQ(outside, 0);
  destroy_bitmap(sub);
}

TEST_F(Gp2xBlitter, OverlappingCopiesRunAwayFromTheOverlap) {
  set_mode(8);
  // The target lies after the source, so the copy starts at the last pixel of each and walks back
  // with negative strides; CTRL then reads 0x4CC where a forward copy reads 0x7CC.
  gp2x_sim_blit_record r = one_op([] { blit(screen, screen, 0, 0, 1, 1, 100, 100); });
  EXPECT_EQ(r.reg[CTRL], 0x4CCu);
  EXPECT_EQ(r.reg[SRC_ADDR], phys(99, 99) & ~3u);
  // Bit offsets come from the whole address, not just x, because the copy starts inside row 99.
  EXPECT_EQ(r.reg[SRC_CTRL], (phys(99, 99) % 4) * 8 + 0x180u);
  EXPECT_EQ(r.reg[DST_ADDR], phys(100, 100) & ~3u);
  EXPECT_EQ(r.reg[DST_CTRL], (phys(100, 100) % 4) * 8);
  EXPECT_EQ(static_cast<int32_t>(r.reg[SRC_STRIDE]), -320);
  EXPECT_EQ(static_cast<int32_t>(r.reg[DST_STRIDE]), -320);
  EXPECT_EQ(r.reg[SIZE], 100u | (100u << 16));
  EXPECT_EQ(r.reg[PAT_CTRL], 0u);

  // Source before target: a forward copy; the source's first pixel (1, 1) is byte 1 of its word,
  // so SRC_CTRL carries 8 on top of 0x180.
  r = one_op([] { blit(screen, screen, 1, 1, 0, 0, 100, 100); });
  EXPECT_EQ(r.reg[CTRL], 0x7CCu);
  EXPECT_EQ(r.reg[SRC_ADDR], phys(0, 1));
  EXPECT_EQ(r.reg[SRC_CTRL], 0x188u);
  EXPECT_EQ(r.reg[DST_ADDR], phys(0, 0));
  EXPECT_EQ(r.reg[DST_CTRL], 0u);
  EXPECT_EQ(r.reg[SRC_STRIDE], 320u);
  EXPECT_EQ(r.reg[DST_STRIDE], 320u);
}

// key is the library's mask colour at each depth, which goes into CTRL's upper 16 bits so masked
// pixels are skipped.
TEST_F(Gp2xBlitter, SpritesFromVideoMemoryUseTheBlitterWithTheMaskColour) {
  struct sprite_case {
    int depth;
    uint32_t key;
  } cases[] = { { 8, 0 }, { 16, 0xF81F } };
  for (const sprite_case &c : cases) {
    SCOPED_TRACE(c.depth);
    set_mode(c.depth, 480);
    BITMAP *sprite = create_sub_bitmap(screen, 0, 300, 40, 20);

    // Half outside the left edge: copied from column cl - x onwards; the
    // source lies after the target, so the copy runs forward.
    gp2x_sim_blit_record r = one_op([&] { draw_sprite(screen, sprite, -8, 50); });
    // Only the 32 columns that land on the screen are copied.
    EXPECT_EQ(r.reg[CTRL], 0xFCCu | (c.key << 16));
    EXPECT_EQ(r.reg[SIZE], 32u | (20u << 16));
    EXPECT_EQ(r.reg[SRC_ADDR], phys(8, 300) & ~3u);
    // At 16 bits the source control gains 0x20 as well as the bit offset.
    EXPECT_EQ(r.reg[SRC_CTRL], (phys(8, 300) % 4) * 8 + (c.depth == 16 ? 0x20u : 0u) + 0x180u);
    EXPECT_EQ(r.reg[DST_ADDR], phys(0, 50));

    // Below its source: a backward copy from the last pixel.
    r = one_op([&] { masked_blit(sprite, screen, 0, 0, 10, 440, 40, 20); });
    EXPECT_EQ(r.reg[CTRL], 0xCCCu | (c.key << 16));
    EXPECT_EQ(r.reg[SRC_ADDR], phys(39, 319) & ~3u);
    EXPECT_EQ(r.reg[DST_ADDR], phys(49, 459) & ~3u);
    EXPECT_EQ(static_cast<int32_t>(r.reg[DST_STRIDE]), -320 * bpp_);

    // Wholly outside: nothing at all.
    EXPECT_TRUE(starts_of([&] { draw_sprite(screen, sprite, 320, 0); }).empty());
    EXPECT_TRUE(starts_of([&] { draw_sprite(screen, sprite, 0, -20); }).empty());
    destroy_bitmap(sprite);
  }
}

// A memory sprite makes no blitter start; the screen must then match the same drawing done on a
// memory bitmap. masked_blit needs equal depths, so the 8-on-16 case draws only with draw_sprite.
TEST_F(Gp2xBlitter, SpritesFromMemoryAreDrawnByTheLibrary) {
  struct memory_case {
    int depth, sprite_depth;
  } cases[] = { { 8, 8 }, { 16, 16 }, { 16, 8 } };
  for (const memory_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.sprite_depth) + " on " + std::to_string(c.depth));
    set_mode(c.depth);
    BITMAP *sprite = create_bitmap_ex(c.sprite_depth, 8, 8);
    clear_to_color(sprite, bitmap_mask_color(sprite));
    putpixel(sprite, 3, 4, c.sprite_depth == 8 ? 15 : 0x07E0);
    BITMAP *want = create_bitmap_ex(c.depth, 320, 240);
    clear_to_color(want, 0);

    EXPECT_TRUE(starts_of([&] { draw_sprite(screen, sprite, 100, 100); }).empty());
    draw_sprite(want, sprite, 100, 100);
    if (c.sprite_depth == c.depth) {
      EXPECT_TRUE(starts_of([&] { masked_blit(sprite, screen, 0, 0, 120, 100, 8, 8); }).empty());
      masked_blit(sprite, want, 0, 0, 120, 100, 8, 8);
    }
    // x = 100 is a masked pixel, 103 the sprite's one set pixel and 123 the set pixel of the
    // masked_blit copy.
    for (int x : { 100, 103, 123 })
      EXPECT_EQ(getpixel(screen, x, 104), getpixel(want, x, 104)) << x;
    EXPECT_NE(getpixel(screen, 103, 104), 0);
    destroy_bitmap(want);
    destroy_bitmap(sprite);
  }
  // At 16 bits the 8-bit sprite slot keeps the library's routine.
  EXPECT_NE(_screen_vtable.draw_256_sprite, _screen_vtable.draw_sprite);
  set_mode(8);
  EXPECT_EQ(_screen_vtable.draw_256_sprite, _screen_vtable.draw_sprite);
}

// ------------------------------------------------------------ equivalence

void put(BITMAP *b, int x, int y, int v) {
  // Only 8- and 16-bit bitmaps are handled, by writing the line arrays directly so no drawing
  // routine under test is involved.
  if (bitmap_color_depth(b) == 8)
    b->line[y][x] = static_cast<unsigned char>(v);
  else
    reinterpret_cast<uint16_t *>(b->line[y])[x] = static_cast<uint16_t>(v);
}

int get(BITMAP *b, int x, int y) {
  if (bitmap_color_depth(b) == 8)
    return b->line[y][x];
  return reinterpret_cast<uint16_t *>(b->line[y])[x];
}

// Fills a bitmap with a pattern in which about one pixel in four has the
// mask colour.
void fill_pattern(BITMAP *b) {
  // The seed is reset on every call, so the screen and its twin receive identical patterns.
  uint32_t state = 12345;
  const int mask = bitmap_mask_color(b);
  const int bits = bitmap_color_depth(b) == 8 ? 0xFF : 0xFFFF;
  for (int y = 0; y < b->h; y++)
    for (int x = 0; x < b->w; x++) {
      state = state * 1103515245u + 12345u;
      // The top two bits decide the mask colour; otherwise bits from 8 upwards give the pixel, cut
      // to the depth's width.
      put(b, x, y, ((state >> 28) & 3) == 0 ? mask : static_cast<int>((state >> 8) & bits));
    }
}

// The same drawing on the screen and on its memory twin; the first
// argument is the whole 320x480 bitmap, the second a 40x30 video bitmap
// (or its twin) at (3, 300) with mask-coloured pixels in it.
typedef std::function<void(BITMAP *all, BITMAP *tile)> drawing;

struct equivalence_case {
  const char *what;
  drawing draw;
};

void clip_middle(BITMAP *b) { set_clip_rect(b, 10, 20, 299, 219); }
void no_clip(BITMAP *b) { set_clip_state(b, FALSE); }

// The cases aim at edges: reversed endpoints, lines one row outside the clip rectangle, the last
// row and column of it, and rows below the visible screen.
const equivalence_case equivalence_cases[] = {
  { "hline, clipped", [](BITMAP *b, BITMAP *) {
      clip_middle(b);
      hline(b, 330, 30, -5, 0x77); hline(b, 0, 19, 100, 0x11); hline(b, 12, 219, 12, 0x22);
      hline(b, 40, 220, 50, 0x33); hline(b, 299, 100, 400, 0x44); } },
  { "hline, unclipped", [](BITMAP *b, BITMAP *) {
      no_clip(b);
      hline(b, 5, 10, 200, 0x66); hline(b, 319, 470, 1, 0x55); hline(b, 7, 0, 7, 0x99); } },
  { "vline, clipped", [](BITMAP *b, BITMAP *) {
      clip_middle(b);
      vline(b, 10, -10, 500, 0x21); vline(b, 299, 219, 219, 0x31); vline(b, 300, 0, 239, 0x41);
      vline(b, 150, 30, 20, 0x51); } },
  { "vline, unclipped", [](BITMAP *b, BITMAP *) {
      no_clip(b);
      vline(b, 0, 0, 479, 0x12); vline(b, 317, 400, 3, 0x13); } },
  { "rectfill, clipped", [](BITMAP *b, BITMAP *) {
      clip_middle(b);
      rectfill(b, -5, -5, 40, 40, 0x14); rectfill(b, 400, 300, 250, 200, 0x15);
      rectfill(b, 101, 53, 102, 54, 0x16); rectfill(b, 0, 230, 319, 239, 0x17); } },
  { "rectfill, unclipped", [](BITMAP *b, BITMAP *) {
      no_clip(b);
      rectfill(b, 3, 5, 318, 470, 0x18); rectfill(b, 61, 61, 60, 60, 0x19); } },
  // The library's own clear keeps to the clip rectangle, the blitter's fills
  // the whole bitmap; they meet where the clip rectangle is the bitmap.
  { "clear_to_color of sub-bitmaps", [](BITMAP *b, BITMAP *) {
      // t is a single pixel at an odd column and u the last two pixels of the last row of the
      // 480-row bitmap.
      BITMAP *s = create_sub_bitmap(b, 33, 17, 101, 55);
      clear_to_color(s, 0x1A);
      BITMAP *t = create_sub_bitmap(b, 1, 250, 1, 1);
      clear_to_color(t, 0x1B);
      BITMAP *u = create_sub_bitmap(b, 318, 479, 2, 1);
      clear_to_color(u, 0x1D);
      destroy_bitmap(u);
      destroy_bitmap(t);
      destroy_bitmap(s); } },
  { "clear_to_color of the whole bitmap", [](BITMAP *b, BITMAP *) {
      no_clip(b);
      clear_to_color(b, 0x1C); } },
  { "fills on a sub-bitmap inside a word", [](BITMAP *b, BITMAP *) {
      // Starting at x = 7 puts the sub-bitmap's first pixel in the middle of a word at either
      // depth.
      BITMAP *s = create_sub_bitmap(b, 7, 9, 50, 40);
      hline(s, -3, 4, 60, 0x2A); vline(s, 0, -1, 100, 0x2B); rectfill(s, 48, 30, 70, 70, 0x2C);
      destroy_bitmap(s); } },
  { "blit overlapping, down and right", [](BITMAP *b, BITMAP *) {
      blit(b, b, 10, 10, 13, 12, 100, 80); blit(b, b, 0, 0, 1, 1, 100, 100); } },
  { "blit overlapping, up and left", [](BITMAP *b, BITMAP *) {
      blit(b, b, 13, 12, 10, 10, 100, 80); blit(b, b, 1, 1, 0, 0, 100, 100); } },
  { "blit overlapping on one line", [](BITMAP *b, BITMAP *) {
      // Overlaps within a single row, one shifted right by one pixel and one left by two.
      blit(b, b, 5, 7, 6, 7, 200, 1); blit(b, b, 9, 9, 7, 9, 201, 3); } },
  { "blit clipped", [](BITMAP *b, BITMAP *) {
      clip_middle(b);
      blit(b, b, 0, 0, -20, 200, 100, 100); blit(b, b, 100, 300, 250, 10, 90, 90); } },
  { "blit from a video bitmap at odd offsets", [](BITMAP *b, BITMAP *tile) {
      blit(tile, b, 1, 2, 6, 7, 37, 25); blit(tile, b, 0, 0, 301, 233, 40, 30); } },
  { "masked_blit", [](BITMAP *b, BITMAP *tile) {
      masked_blit(tile, b, 0, 0, 101, 7, 40, 30); masked_blit(tile, b, 3, 1, 2, 440, 30, 20); } },
  { "masked_blit clipped", [](BITMAP *b, BITMAP *tile) {
      clip_middle(b);
      masked_blit(tile, b, 5, 3, -10, 200, 40, 30); masked_blit(tile, b, 0, 0, 290, 5, 40, 30); } },
  { "draw_sprite", [](BITMAP *b, BITMAP *tile) {
      draw_sprite(b, tile, 150, 100); draw_sprite(b, tile, 7, 420); } },
  { "draw_sprite clipped", [](BITMAP *b, BITMAP *tile) {
      clip_middle(b);
      draw_sprite(b, tile, -20, -10); draw_sprite(b, tile, 290, 210); draw_sprite(b, tile, 5, 15); } },
  { "sprites of one line", [](BITMAP *b, BITMAP *) {
      // A one-row source exercises the sprite paths at height 1.
      BITMAP *row = create_sub_bitmap(b, 5, 350, 30, 1);
      draw_sprite(b, row, 40, 60); masked_blit(row, b, 0, 0, 41, 361, 30, 1);
      destroy_bitmap(row); } },
  { "draw_sprite unclipped", [](BITMAP *b, BITMAP *tile) {
      no_clip(b);
      draw_sprite(b, tile, 0, 0); draw_sprite(b, tile, 280, 450); } },
};

// Runs the equivalence test once per colour depth given by the instantiation below.
class Gp2xBlitterEquivalence : public Gp2xBlitter, public ::testing::WithParamInterface<int> {};

TEST_P(Gp2xBlitterEquivalence, ScreenAfterTheBlitterMatchesTheLibrarysSoftwareDrawing) {
  const int depth = GetParam();
  set_mode(depth, 480);
  BITMAP *twin = create_bitmap_ex(depth, 320, 480);
  ASSERT_NE(twin, nullptr);

  for (const equivalence_case &c : equivalence_cases) {
    SCOPED_TRACE(c.what);
    BITMAP *both[2] = { screen, twin };
    for (BITMAP *b : both) {
      // Cases change clipping, so both bitmaps get clipping back on over their whole area and a
      // fresh pattern before each case.
      set_clip_state(b, TRUE);
      set_clip_rect(b, 0, 0, b->w - 1, b->h - 1);
      fill_pattern(b);
    }
    BITMAP *video_tile = create_sub_bitmap(screen, 3, 300, 40, 30);
    BITMAP *memory_tile = create_sub_bitmap(twin, 3, 300, 40, 30);

    unsigned long ops = gp2x_sim_blit_ops();
    // The screen is drawn first and must start the blitter at least once; the twin is then drawn
    // by the library's software routines for comparison.
    c.draw(screen, video_tile);
    EXPECT_GT(gp2x_sim_blit_ops(), ops) << "the blitter was not used";
    c.draw(twin, memory_tile);

    // differ counts every mismatching pixel; the first one alone is recorded, when differ was
    // still 0, for the failure message.
    int differ = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 320; x++)
        if (get(screen, x, y) != get(twin, x, y) && differ++ == 0) {
          first_x = x;
          first_y = y;
        }
    EXPECT_EQ(differ, 0) << "first at (" << first_x << ", " << first_y << "): screen "
                         << get(screen, first_x, first_y) << ", library " << get(twin, first_x, first_y);
    destroy_bitmap(video_tile);
    destroy_bitmap(memory_tile);
  }
  destroy_bitmap(twin);
}

// The name generator gives the instances the suffixes 8bpp and 16bpp.
INSTANTIATE_TEST_SUITE_P(depths, Gp2xBlitterEquivalence, ::testing::Values(8, 16),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "bpp"; });

}  // namespace
