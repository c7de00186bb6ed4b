// The LCD picture as the display controller scans it out of video memory.
#include "sim_fixture.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int W = GP2X_SIM_LCD_W, H = GP2X_SIM_LCD_H;

void set_io(uint32_t off, uint32_t v, int bytes = 2) { gp2x_sim_write(GP2X_IO_PHYS + off, v, bytes); }

void show(uint32_t format, uint32_t line, uint32_t start) {
  set_io(0x28DA, format);
  set_io(0x290C, line);
  set_io(0x290E, start & 0xFFFF);
  set_io(0x2910, start >> 16);
}

struct Picture {
  std::vector<unsigned char> rgb = std::vector<unsigned char>(3 * W * H);
  void take() { gp2x_sim_lcd_picture(rgb.data()); }
  uint32_t at(int x, int y) const {
    const unsigned char *p = &rgb[3 * (y * W + x)];
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  }
};

TEST_F(Console, EightBitsGoThroughThePaletteFromTheDisplayStart) {
  unsigned char *vram = static_cast<unsigned char *>(gp2x_sim_phys(GP2X_VIDMEM_PHYS, GP2X_VIDMEM_SIZE));
  // A 400-byte virtual line; the display starts at line 2, column 8.
  const uint32_t start = GP2X_VIDMEM_PHYS + 2 * 400 + 8;
  vram[2 * 400 + 8] = 1;             // LCD (0, 0)
  vram[2 * 400 + 8 + 319] = 2;       // LCD (319, 0)
  vram[(2 + 239) * 400 + 8 + 5] = 3; // LCD (5, 239)
  vram[2 * 400 + 7] = 4;             // left of the picture: not shown
  gp2x_sim_write(GP2X_IO_PHYS + 0x2958, 0, 2);
  for (uint32_t c : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu})
    for (uint32_t half : {c & 0xFFFF, c >> 16}) gp2x_sim_write(GP2X_IO_PHYS + 0x295A, half, 2);
  show(0x02AB, 400, start);

  Picture pic;
  pic.take();
  EXPECT_EQ(pic.at(0, 0), 0xFF0000u);
  EXPECT_EQ(pic.at(319, 0), 0x00FF00u);
  EXPECT_EQ(pic.at(5, 239), 0x0000FFu);
  EXPECT_EQ(pic.at(1, 0), 0u);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (pic.at(x, y) == 0xFFFFFFu) ADD_FAILURE() << "pixel from outside the picture at " << x << "," << y;

  // A start near the end of video memory shows black past it.
  show(0x02AB, 320, GP2X_VIDMEM_PHYS + GP2X_VIDMEM_SIZE - 320);
  vram[GP2X_VIDMEM_SIZE - 320] = 1;
  pic.take();
  EXPECT_EQ(pic.at(0, 0), 0xFF0000u);
  EXPECT_EQ(pic.at(0, 1), 0u);
}

TEST_F(Console, SixteenBitsAreRgb565) {
  uint16_t *vram = static_cast<uint16_t *>(gp2x_sim_phys(GP2X_VIDMEM_PHYS, GP2X_VIDMEM_SIZE));
  const struct {
    uint16_t pixel;
    uint32_t rgb;
  } colours[] = {
      {0xF800, 0xFF0000}, {0x07E0, 0x00FF00}, {0x001F, 0x0000FF},
      {0xFFFF, 0xFFFFFF}, {0x8410, 0x848284}, {0x0000, 0x000000},
  };
  for (int i = 0; i < 6; ++i) vram[640 / 2 + i] = colours[i].pixel;  // line 1 of a 640-byte line
  Picture pic;
  pic.take();  // power-on: 16 bits, 640 bytes a line, at the start of video memory
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pic.at(i, 1), colours[i].rgb) << i;

  show(0x0000, 640, GP2X_VIDMEM_PHYS);  // a format the LCD does not show: black
  pic.take();
  EXPECT_EQ(pic.at(0, 1), 0u);
}

TEST_F(Console, ShotIsThePictureAsPng) {
  uint16_t *vram = static_cast<uint16_t *>(gp2x_sim_phys(GP2X_VIDMEM_PHYS, GP2X_VIDMEM_SIZE));
  for (int i = 0; i < 320 * 240; ++i) vram[i] = static_cast<uint16_t>(i * 37);
  Picture pic;
  pic.take();
  const char *path = "lcd_test_shot.png";
  ASSERT_EQ(gp2x_sim_write_png(path), 0);

  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, path));
  EXPECT_EQ(img.width, static_cast<unsigned>(W));
  EXPECT_EQ(img.height, static_cast<unsigned>(H));
  img.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> back(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, back.data(), 0, nullptr));
  EXPECT_TRUE(back == pic.rgb);
  std::remove(path);

  EXPECT_EQ(gp2x_sim_write_png("no/such/folder/shot.png"), -1);
}

bool is_png(const char *path) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  const bool ok = png_image_begin_read_from_file(&img, path) && img.width == static_cast<unsigned>(W);
  png_image_free(&img);
  return ok;
}

// A shot is a new regular file at its name, whatever stood there: an older
// shot, a link (its target stays as it was), a link to no file (none is made
// where it points), a FIFO (nothing waits on it). A folder there keeps it
// out; no part of the picture is left beside it.
TEST_F(Console, AShotIsANewFileWhateverStoodAtItsName) {
  const char *shot = "lcd_test_named.png";
  const char *target = "lcd_test_target.txt";
  auto clear = [&] {
    std::remove(shot);
    std::remove(target);
    rmdir(shot);
  };
  auto keep_target = [&] {
    FILE *f = std::fopen(target, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("kept", f);
    std::fclose(f);
  };
  struct Case {
    const char *what;
    std::function<void()> arrange;
    bool written;
  } cases[] = {
      {"nothing", [] {}, true},
      {"an older shot", [&] { ASSERT_EQ(gp2x_sim_write_png(shot), 0); }, true},
      {"a link to a file", [&] { keep_target(); ASSERT_EQ(symlink(target, shot), 0); }, true},
      {"a link to no file", [&] { ASSERT_EQ(symlink(target, shot), 0); }, true},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(shot, 0644), 0); }, true},
      {"a folder", [&] { ASSERT_EQ(mkdir(shot, 0755), 0); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    c.arrange();
    FILE *f = std::fopen(target, "r");
    const bool target_there = f != nullptr;
    if (f) std::fclose(f);
    alarm(20);  // a shot that waits ends the test here
    EXPECT_EQ(gp2x_sim_write_png(shot), c.written ? 0 : -1);
    alarm(0);
    struct stat st;
    ASSERT_EQ(lstat(shot, &st), 0);
    if (c.written) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_TRUE(is_png(shot));
    } else {
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    f = std::fopen(target, "r");
    EXPECT_EQ(f != nullptr, target_there);
    if (f) {
      char text[8] = {};
      EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);
      EXPECT_STREQ(text, "kept");
      std::fclose(f);
    }
    const std::string part = std::string(shot) + "." + std::to_string(getpid()) + ".part";
    EXPECT_NE(access(part.c_str(), F_OK), 0) << "a part of the picture is left";
  }
  clear();
}

}  // namespace
