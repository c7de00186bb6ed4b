// The graphics driver on the simulated console: the mode, its failures,
// virtual sizes, scrolling, the palette, vertical sync, the mode list.
#include "platform_fixture.h"

#include <time.h>

#include <string>
#include <vector>

namespace {

// Reads a 16-bit register of the simulated console's I/O block at an offset from its base.
uint32_t io_read(uint32_t offset) { return gp2x_sim_read(GP2X_IO_PHYS + offset, 2); }

// Returns the display start from register set A as (hi << 16) | lo and flags a failure wherever
// set B differs; for hi 0x0311 and lo 0x2468 it gives 0x03112468.
uint32_t display_start() {
  uint32_t lo = io_read(GP2X_REG_START_LO_A), hi = io_read(GP2X_REG_START_HI_A);
  EXPECT_EQ(io_read(GP2X_REG_START_LO_B), lo);
  EXPECT_EQ(io_read(GP2X_REG_START_HI_B), hi);
  return (hi << 16) | lo;
}

// 6-bit component as the palette port takes it.
uint32_t expand(int c) { return static_cast<uint32_t>((c << 2) | (c >> 4)); }
// Packs an entry as the port holds it: red in bits 16 to 23, green in 8 to 15, blue in 0 to 7.
// Each 6-bit component is widened by expand, so 63 gives 252 | 3 = 255 and 16 gives 64 | 1 = 65,
// and 0 and 63 reach both ends of the 8-bit range.
uint32_t port_entry(const RGB &c) { return (expand(c.r) << 16) | (expand(c.g) << 8) | expand(c.b); }

// Each test starts with the library installed on a freshly reset console, through the base
// fixture.
class Gp2xGfx : public installed {
protected:
  // Ends any mode and clears the simulated faults before the base fixture shuts the library down
  // and checks the blitter and alignment counters, so a failing test leaves neither a mode nor a
  // fault to the next one.
  void TearDown() override {
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    gp2x_sim_set_faults("");
    installed::TearDown();
  }
  // The colour depth is set first because set_gfx_mode takes it from there; a virtual size of 0 by
  // 0 asks for nothing beyond the screen.
  int set_mode(int depth, int w = 320, int h = 240, int vw = 0, int vh = 0) {
    set_color_depth(depth);
    return set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, w, h, vw, vh);
  }
};

TEST_F(Gp2xGfx, ModeAtBothDepthsProgramsTheDisplay) {
  struct depth_case {
    int depth;
    uint32_t line_length, pixel_format;
  } cases[] = { { 8, 320, 0x02AB }, { 16, 640, 0x04AB } };

  // Both depths run in one test, the second after the first one's text mode, so the second case
  // also shows that ending a mode leaves the registers ready for another.
  for (const depth_case &c : cases) {
    SCOPED_TRACE(c.depth);
    // The display start is left where it was.
    gp2x_sim_write(GP2X_IO_PHYS + GP2X_REG_START_LO_A, 0x2468, 2);
    gp2x_sim_write(GP2X_IO_PHYS + GP2X_REG_START_HI_A, 0x0311, 2);
    // The control registers are preset so the checks can tell the mode's writes from what was
    // there: the mode sets 0x0400 on 0x0904 and text mode clears it, and 0x090A ends at 0xFFFF.
    gp2x_sim_write(GP2X_IO_PHYS + GP2X_REG_CTRL_090A, 0, 2);
    gp2x_sim_write(GP2X_IO_PHYS + GP2X_REG_CTRL_0904, 0x8001, 2);

    ASSERT_EQ(set_mode(c.depth), 0) << allegro_error;
    EXPECT_EQ(gfx_driver, &gfx_gp2x);
    EXPECT_EQ(SCREEN_W, 320);
    EXPECT_EQ(SCREEN_H, 240);
    EXPECT_EQ(VIRTUAL_W, 320);
    EXPECT_EQ(VIRTUAL_H, 240);
    EXPECT_EQ(bitmap_color_depth(screen), c.depth);
    EXPECT_TRUE(is_video_bitmap(screen));
    EXPECT_EQ(gfx_capabilities, 0x30088);
    EXPECT_STREQ(gfx_driver->desc, "GP2X/MMSP2 graphics");
    EXPECT_STREQ(gfx_driver->name, "GP2X");
    EXPECT_EQ(gfx_driver->vid_mem, 0x500000);
    EXPECT_EQ(gfx_driver->w, 320);
    EXPECT_EQ(gfx_driver->h, 240);
    // The screen bitmap starts at the simulated video memory, and its rows are one line length
    // apart: 320 bytes at 8 bits, 640 at 16.
    EXPECT_EQ(gp2x_sim_phys(GP2X_VIDMEM_PHYS, GP2X_VIDMEM_SIZE), screen->line[0]);
    EXPECT_EQ(screen->line[1] - screen->line[0], static_cast<int>(c.line_length));

    EXPECT_EQ(io_read(GP2X_REG_LINELEN), c.line_length);
    EXPECT_EQ(io_read(GP2X_REG_PIXFMT), c.pixel_format);
    EXPECT_EQ(io_read(GP2X_REG_CTRL_0904), 0x8401u);
    EXPECT_EQ(io_read(GP2X_REG_CTRL_090A), 0xFFFFu);
    EXPECT_EQ(io_read(GP2X_REG_START_LO_A), 0x2468u);
    EXPECT_EQ(io_read(GP2X_REG_START_HI_A), 0x0311u);
    // Setting the mode loads the whole default palette into the port.
    for (int i = 0; i < 256; i++)
      ASSERT_EQ(gp2x_sim_palette(i), port_entry(default_palette[i])) << "entry " << i;
    // /dev/mem and both frame-buffer devices are held, none of them
    // inherited by a program started from here.
    EXPECT_EQ(gp2x_sim_open_descriptors(), 3);
    EXPECT_EQ(gp2x_sim_inheritable_descriptors(), 0);
    // At 16 bits pixels are 5-6-5 with red from bit 11, so makecol(255, 0, 0) is 0xF800 and pure
    // green is 0x07E0.
    if (c.depth == 16) {
      EXPECT_EQ(_rgb_r_shift_16, 11);
      EXPECT_EQ(_rgb_g_shift_16, 5);
      EXPECT_EQ(_rgb_b_shift_16, 0);
      EXPECT_EQ(makecol(255, 0, 0), 0xF800);
      EXPECT_EQ(makecol(0, 255, 0), 0x07E0);
    }

    // Text mode puts back the same pixel format and 640-byte line length whichever depth was set,
    // and zeroes all 256 port entries.
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    EXPECT_EQ(io_read(GP2X_REG_PIXFMT), 0x04ABu);
    EXPECT_EQ(io_read(GP2X_REG_LINELEN), 640u);
    EXPECT_EQ(io_read(GP2X_REG_CTRL_0904), 0x8001u);
    EXPECT_EQ(io_read(GP2X_REG_CTRL_090A), 0xFFFFu);
    for (int i = 0; i < 256; i++)
      ASSERT_EQ(gp2x_sim_palette(i), 0u) << "entry " << i;
  }
}

TEST_F(Gp2xGfx, FailuresGiveBackWhatWasTaken) {
  struct failure_case {
    int depth, w, h, vw, vh;
    const char *faults;
    const char *error;
  } cases[] = {
    { 15, 320, 240, 0, 0, "", "GP2X only supports 8bpp or 16bpp" },
    { 24, 320, 240, 0, 0, "", "GP2X only supports 8bpp or 16bpp" },
    { 32, 320, 240, 0, 0, "", "GP2X only supports 8bpp or 16bpp" },
    { 8, 640, 480, 0, 0, "", "GP2X only supports 320x240" },
    { 8, 320, 200, 0, 0, "", "GP2X only supports 320x240" },
    { 8, 320, 240, 4096, 2048, "", "Insufficient video memory" },
    { 16, 320, 240, 2048, 2048, "", "Insufficient video memory" },
    { 8, 320, 240, 0, 20000, "", "Insufficient video memory" },
    { 8, 320, 240, 0, 0, "fb0", "GP2X gfx driver failed to open /dev/fb0" },
    { 8, 320, 240, 0, 0, "fb0-info", "GP2X gfx driver failed to get fixed screen info on /dev/fb0" },
    { 8, 320, 240, 0, 0, "fb0-map", "GP2X gfx driver failed to mmap /dev/fb0" },
    { 8, 320, 240, 0, 0, "fb1", "GP2X gfx driver failed to open /dev/fb1" },
    { 8, 320, 240, 0, 0, "fb1-info", "GP2X gfx driver failed to get fixed screen info on /dev/fb1" },
    { 8, 320, 240, 0, 0, "fb1-map", "GP2X gfx driver failed to mmap /dev/fb1" },
    { 16, 320, 240, 0, 0, "map-vram", "gp2x: failed to map video memory" },
  };
  // Each request must fail with its own text, leave the console holding the same descriptors and
  // mappings as before and leave no driver. The video memory cases ask for more than the 0x500000
  // bytes the driver reports: 4096 by 2048 at 8 bits is 8388608 bytes, and 320 by 20000 is
  // 6400000.
  for (const failure_case &c : cases) {
    SCOPED_TRACE(std::string(c.error) + " / " + c.faults + " / depth " + std::to_string(c.depth));
    // The fault string picks which simulated step fails; the empty string fails none.
    ASSERT_EQ(gp2x_sim_set_faults(c.faults), 0);
    sim_holdings before = sim_holdings::now();
    EXPECT_NE(set_mode(c.depth, c.w, c.h, c.vw, c.vh), 0);
    EXPECT_STREQ(allegro_error, c.error);
    EXPECT_EQ(sim_holdings::now(), before);
    EXPECT_EQ(gfx_driver, nullptr);
  }

  // And after all that, the mode still comes up and gives everything back.
  gp2x_sim_set_faults("");
  sim_holdings before = sim_holdings::now();
  ASSERT_EQ(set_mode(8), 0) << allegro_error;
  // A working mode adds two descriptors and three mappings, and text mode gives every one of them
  // back.
  EXPECT_EQ(sim_holdings::now().descriptors, before.descriptors + 2);
  EXPECT_EQ(sim_holdings::now().mappings, before.mappings + 3);
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
  EXPECT_EQ(sim_holdings::now(), before);
}

// Neither 24 bits nor 640 by 480 is supported, yet the safe request succeeds by changing the
// colour depth itself to 8 and the screen to 320 by 240.
TEST_F(Gp2xGfx, SafeRequestFallsBackTo8BitsAt320x240) {
  set_color_depth(24);
  ASSERT_EQ(set_gfx_mode(GFX_SAFE, 640, 480, 0, 0), 0) << allegro_error;
  EXPECT_EQ(gfx_driver, &gfx_gp2x);
  EXPECT_EQ(SCREEN_W, 320);
  EXPECT_EQ(SCREEN_H, 240);
  EXPECT_EQ(bitmap_color_depth(screen), 8);
  EXPECT_EQ(get_color_depth(), 8);
}

TEST_F(Gp2xGfx, VirtualScreenSizes) {
  struct virtual_case {
    int depth, vw, vh;
    int want_w, want_h;
  } cases[] = {
    { 8, 0, 0, 320, 240 },
    { 8, 100, 100, 320, 240 },
    { 8, 320, 480, 320, 480 },
    { 8, 640, 240, 640, 240 },
    { 8, 2048, 2048, 2048, 2048 },
    { 16, 1024, 1024, 1024, 1024 },
  };
  // A virtual size below the screen is raised to 320 by 240, as 100 by 100 shows. The line length
  // register holds the virtual width in bytes: 640 at 8 bits gives 640, and 1024 at 16 bits gives
  // 2048. Scrolling is offered only when the virtual screen is larger.
  for (const virtual_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.vw) + "x" + std::to_string(c.vh) + " at " + std::to_string(c.depth));
    ASSERT_EQ(set_mode(c.depth, 320, 240, c.vw, c.vh), 0) << allegro_error;
    EXPECT_EQ(VIRTUAL_W, c.want_w);
    EXPECT_EQ(VIRTUAL_H, c.want_h);
    EXPECT_EQ(io_read(GP2X_REG_LINELEN), static_cast<uint32_t>(c.want_w * c.depth / 8));
    bool larger = c.want_w > 320 || c.want_h > 240;
    EXPECT_EQ((gfx_capabilities & GFX_CAN_SCROLL) != 0, larger);
  }
}

TEST_F(Gp2xGfx, ScrollMovesTheDisplayStart) {
  // The library clamps a position beyond the virtual screen and says so.
  struct scroll_case {
    int depth, x, y;
    uint32_t offset;        // from the start of video memory
    int result;
  } cases[] = {
    { 8, 0, 0, 0, 0 },
    { 8, 3, 0, 0, 0 },
    { 8, 7, 0, 4, 0 },
    { 8, 0, 1, 1024, 0 },
    { 8, 5, 2, 2048 + 4, 0 },
    { 8, 704, 272, 272 * 1024 + 704, 0 },
    { 8, 5000, 5000, 272 * 1024 + 704, -1 },
    { 16, 1, 0, 0, 0 },
    { 16, 3, 0, 4, 0 },
    { 16, 0, 1, 2048, 0 },
    { 16, 5000, 5000, (272 * 1024 + 704) * 2, -1 },
  };
  // With a 1024 by 512 virtual screen the offset is y times the line length plus x in bytes,
  // rounded down to a multiple of 4. At 8 bits, (7, 0) gives 4 and (5, 2) gives 2048 + 4; at 16
  // bits, (3, 0) is 6 bytes and gives 4. Past the edge, the position is clamped to (704, 272),
  // which is 1024 - 320 by 512 - 240.
  for (const scroll_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " at " + std::to_string(c.depth));
    ASSERT_EQ(set_mode(c.depth, 320, 240, 1024, 512), 0) << allegro_error;
    EXPECT_EQ(scroll_screen(c.x, c.y), c.result);
    EXPECT_EQ(display_start(), GP2X_VIDMEM_PHYS + c.offset);
  }
}

TEST_F(Gp2xGfx, PaletteLoadsAllEntriesExpandedTo8Bits) {
  ASSERT_EQ(set_mode(8), 0) << allegro_error;
  PALETTE pal;
  // The three components follow different patterns, so a swapped or dropped component shows up as
  // a wrong entry.
  for (int i = 0; i < 256; i++) {
    pal[i].r = i & 63;
    pal[i].g = 63 - (i & 63);
    pal[i].b = (i * 5) & 63;
  }
  set_palette(pal);
  for (int i = 0; i < 256; i++)
    ASSERT_EQ(gp2x_sim_palette(i), port_entry(pal[i])) << "entry " << i;

  // The expansion at its fixed points, as grey levels.
  struct { int c; uint32_t level; } levels[] = {
    { 0, 0 }, { 1, 4 }, { 16, 65 }, { 32, 130 }, { 62, 251 }, { 63, 255 },
  };
  // Only the first six entries become greys and the rest keep pal, so each check sees one level
  // with r = g = b. Multiplied by 0x010101 it gives the packed value; for example, 16 gives 65 *
  // 0x010101.
  PALETTE greys;
  memcpy(greys, pal, sizeof greys);
  for (int k = 0; k < 6; k++)
    greys[k] = RGB{ static_cast<unsigned char>(levels[k].c), static_cast<unsigned char>(levels[k].c),
                    static_cast<unsigned char>(levels[k].c), 0 };
  set_palette(greys);
  for (int k = 0; k < 6; k++)
    EXPECT_EQ(gp2x_sim_palette(k), levels[k].level * 0x010101u) << "component " << levels[k].c;
  // Setting pal again makes it the palette the driver holds before the range call.
  set_palette(pal);

  // A range of one entry still loads the whole palette, from the copy.
  gp2x_sim_reset();
  PALETTE other;
  for (int i = 0; i < 256; i++)
    other[i] = RGB{ 1, 2, 3, 0 };
  // Every entry except 10 is expected to equal pal, the last palette set, while entry 10 takes the
  // new colour.
  set_palette_range(other, 10, 10, FALSE);
  for (int i = 0; i < 256; i++)
    ASSERT_EQ(gp2x_sim_palette(i), port_entry(i == 10 ? other[i] : pal[i])) << "entry " << i;
}

// What the LCD shows is made by the display controller from the registers
// the driver programmed: pixel format, line length, display start, palette.
TEST_F(Gp2xGfx, LcdShowsTheScreenAndScrollsOverTheVirtualOne) {
  // Three bytes per pixel, red first, which lcd_at packs back into 0xRRGGBB.
  std::vector<unsigned char> lcd(3 * GP2X_SIM_LCD_W * GP2X_SIM_LCD_H);
  auto lcd_at = [&](int x, int y) {
    const unsigned char *p = &lcd[3 * (y * GP2X_SIM_LCD_W + x)];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  };

  for (int depth : { 8, 16 }) {
    SCOPED_TRACE(depth);
    // The virtual screen is twice the screen's height, so rows 240 to 479 stay off the LCD until
    // scrolled.
    ASSERT_EQ(set_mode(depth, 320, 240, 320, 480), 0) << allegro_error;
    PALETTE pal;
    for (int i = 0; i < 256; i++)
      pal[i] = RGB{ static_cast<unsigned char>(i & 63), static_cast<unsigned char>((i / 4) & 63),
                    static_cast<unsigned char>(63 - (i & 63)), 0 };
    set_palette(pal);

    // A colour each, and what the LCD should show for it.
    const int near = depth == 8 ? 40 : makecol(255, 0, 0);
    const int far = depth == 8 ? 200 : makecol(0, 0, 255);
    // At 16 bits, the full red and blue of makecol show as 255 on the LCD; at 8 bits, the LCD
    // shows the palette entry as the port expands it.
    const uint32_t near_rgb = depth == 8 ? port_entry(pal[40]) : 0xFF0000u;
    const uint32_t far_rgb = depth == 8 ? port_entry(pal[200]) : 0x0000FFu;
    // The mode set clears the screen to colour 0, so untouched pixels show entry 0 of pal at 8
    // bits and 0 at 16.
    const uint32_t black = depth == 8 ? port_entry(pal[0]) : 0u;

    rectfill(screen, 10, 10, 50, 30, near);
    rectfill(screen, 0, 300, 319, 309, far);
    gp2x_sim_lcd_picture(lcd.data());
    EXPECT_EQ(lcd_at(10, 10), near_rgb);
    EXPECT_EQ(lcd_at(50, 30), near_rgb);
    EXPECT_EQ(lcd_at(51, 30), black);
    EXPECT_EQ(lcd_at(50, 31), black);
    EXPECT_EQ(lcd_at(160, 239), black);

    // After scrolling down 240 rows, the strip drawn at rows 300 to 309 appears at LCD rows 60 to
    // 69.
    EXPECT_EQ(scroll_screen(0, 240), 0);
    gp2x_sim_lcd_picture(lcd.data());
    EXPECT_EQ(lcd_at(0, 59), black);
    EXPECT_EQ(lcd_at(0, 60), far_rgb);
    EXPECT_EQ(lcd_at(319, 69), far_rgb);
    EXPECT_EQ(lcd_at(319, 70), black);
    scroll_screen(0, 0);
  }
}

TEST_F(Gp2xGfx, VsyncReturnsJustAfterTheLineFalls) {
  ASSERT_EQ(set_mode(8), 0) << allegro_error;
  // The line is low only for a short while after it falls; reading it
  // straight after the wait finds it low, bar an unlucky preemption.
  int low = 0;
  // Requiring only three low readings out of five allows for a couple of preemptions between vsync
  // returning and the read. Bit 0x10 of the pins word at offset 2 is the line the test watches.
  for (int i = 0; i < 5; i++) {
    vsync();
    if (!(io_read(GP2X_REG_PINS + 2) & 0x10))
      low++;
  }
  EXPECT_GE(low, 3);
}

TEST_F(Gp2xGfx, VideoMemoryIsZeroedByInitAndExit) {
  unsigned char *vram = static_cast<unsigned char *>(gp2x_sim_phys(GP2X_VIDMEM_PHYS, GP2X_VIDMEM_SIZE));
  ASSERT_NE(vram, nullptr);
  auto nonzero = [&] {
    size_t n = 0;
    for (size_t i = 0; i < GP2X_VIDMEM_SIZE; i++)
      n += vram[i] != 0;
    return n;
  };

  // A pattern fills all of video memory before each step, so zero bytes afterwards can only come
  // from that step's clearing.
  memset(vram, 0x5A, GP2X_VIDMEM_SIZE);
  ASSERT_EQ(set_mode(16, 320, 240, 0, 0), 0) << allegro_error;
  EXPECT_EQ(nonzero(), 0u);  // the library's clear to colour 0 follows the driver's

  memset(vram, 0xA5, GP2X_VIDMEM_SIZE);
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
  EXPECT_EQ(nonzero(), 0u);
}

TEST_F(Gp2xGfx, ModeListOffersBothDepthsAt320x240) {
  GFX_MODE_LIST *list = get_gfx_mode_list(AL_ID('G', 'P', '2', 'X'));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->num_modes, 2);
  EXPECT_EQ(list->mode[0].width, 320);
  EXPECT_EQ(list->mode[0].height, 240);
  EXPECT_EQ(list->mode[0].bpp, 8);
  EXPECT_EQ(list->mode[1].width, 320);
  EXPECT_EQ(list->mode[1].height, 240);
  EXPECT_EQ(list->mode[1].bpp, 16);
  // After the two modes, the list ends with an all-zero entry, and the list is freed with
  // destroy_gfx_mode_list.
  EXPECT_EQ(list->mode[2].width, 0);
  EXPECT_EQ(list->mode[2].height, 0);
  EXPECT_EQ(list->mode[2].bpp, 0);
  destroy_gfx_mode_list(list);
}

}  // namespace
