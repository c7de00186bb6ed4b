// The display controller: the LCD picture made from video memory by the
// pixel format, the line length, the display start and the palette port,
// as the hardware scans it out.
#include "gp2x_io.h"
#include "gp2x_sim.h"
#include "sim_internal.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace gp2x_sim {
namespace {

constexpr int64_t VRAM_END = static_cast<int64_t>(GP2X_VIDMEM_PHYS) + GP2X_VIDMEM_SIZE;

int bytes_per_pixel(uint16_t format) { return format == 0x02AB ? 1 : format == 0x04AB ? 2 : 0; }

// The physical address of row y's first pixel.
int64_t row_start(const LcdSource &s, int y) {
  return static_cast<int64_t>(s.start) + static_cast<int64_t>(y) * s.line;
}

}  // namespace

bool lcd_take(LcdSource *s) {
  uint16_t format, line;
  uint32_t start;
  uint32_t pal[256];
  {
    std::lock_guard<std::mutex> lock(device_mutex());
    const unsigned char *io = block(IO).host;
    uint16_t lo, hi;
    std::memcpy(&format, io + 0x28DA, 2);
    std::memcpy(&line, io + 0x290C, 2);
    std::memcpy(&lo, io + 0x290E, 2);
    std::memcpy(&hi, io + 0x2910, 2);
    start = static_cast<uint32_t>(hi) << 16 | lo;
    for (int i = 0; i < 256; ++i) pal[i] = palette_entry(i);
  }
  const bool registers = !s->taken || format != s->format || line != s->line ||
                         start != s->start || std::memcmp(pal, s->pal, sizeof pal) != 0;
  if (registers) {
    s->taken = true;
    s->format = format;
    s->line = line;
    s->start = start;
    std::memcpy(s->pal, pal, sizeof pal);
  }
  const int bpp = bytes_per_pixel(format);
  if (!bpp) return registers;  // black, whatever video memory holds
  bool changed = registers;
  const unsigned char *vram = block(VRAM).host;
  for (int y = 0; y < GP2X_SIM_LCD_H; ++y) {
    // The part of the row inside video memory: bytes [from, to) of it.
    const int64_t a = row_start(*s, y);
    const int64_t from = std::max<int64_t>(a, GP2X_VIDMEM_PHYS) - a;
    const int64_t to = std::min<int64_t>(a + GP2X_SIM_LCD_W * bpp, VRAM_END) - a;
    unsigned char *row = s->rows[y];
    if (registers) std::memset(row, 0, sizeof s->rows[y]);
    if (from >= to) continue;
    const unsigned char *p = vram + (a + from - GP2X_VIDMEM_PHYS);
    const size_t n = static_cast<size_t>(to - from);
    if (!registers && std::memcmp(row + from, p, n) == 0) continue;
    std::memcpy(row + from, p, n);
    changed = true;
  }
  return changed;
}

void lcd_picture(const LcdSource &s, unsigned char *rgb) {
  const int bpp = bytes_per_pixel(s.format);
  for (int y = 0; y < GP2X_SIM_LCD_H; ++y) {
    const int64_t row = row_start(s, y);
    for (int x = 0; x < GP2X_SIM_LCD_W; ++x) {
      unsigned char *o = rgb + 3 * (y * GP2X_SIM_LCD_W + x);
      o[0] = o[1] = o[2] = 0;
      if (!bpp) continue;
      int64_t a = row + x * bpp;
      if (a < GP2X_VIDMEM_PHYS || a + bpp > VRAM_END) continue;
      const unsigned char *p = s.rows[y] + x * bpp;
      if (bpp == 1) {
        uint32_t c = s.pal[*p];
        o[0] = static_cast<unsigned char>(c >> 16);
        o[1] = static_cast<unsigned char>(c >> 8);
        o[2] = static_cast<unsigned char>(c);
      } else {
        unsigned c = p[0] | p[1] << 8;
        unsigned r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
        o[0] = static_cast<unsigned char>(r << 3 | r >> 2);
        o[1] = static_cast<unsigned char>(g << 2 | g >> 4);
        o[2] = static_cast<unsigned char>(b << 3 | b >> 2);
      }
    }
  }
}

void lcd_picture(unsigned char *rgb) {
  auto s = std::make_unique<LcdSource>();
  lcd_take(s.get());
  lcd_picture(*s, rgb);
}

// The picture goes to a file made new beside path and is then renamed onto
// it: whatever stood at path (an older shot, a link, a FIFO) is replaced,
// never written through or into, and nothing waits on it.
bool write_png(const char *path, const unsigned char *rgb, std::string *why) {
  const std::string part = std::string(path) + "." + std::to_string(getpid()) + ".part";
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC;
  int fd = open(part.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST && unlink(part.c_str()) == 0) fd = open(part.c_str(), flags, 0666);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  std::FILE *f = fdopen(fd, "wb");
  if (!f) {
    *why = std::strerror(errno);
    close(fd);
    unlink(part.c_str());
    return false;
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = GP2X_SIM_LCD_W;
  img.height = GP2X_SIM_LCD_H;
  img.format = PNG_FORMAT_RGB;
  bool ok = png_image_write_to_stdio(&img, f, 0, rgb, 3 * GP2X_SIM_LCD_W, nullptr);
  if (!ok) *why = img.message;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    *why = std::strerror(errno);
  }
  if (ok && std::rename(part.c_str(), path) != 0) {
    ok = false;
    *why = std::strerror(errno);
  }
  if (!ok) unlink(part.c_str());
  return ok;
}

}  // namespace gp2x_sim

extern "C" {

void gp2x_sim_lcd_picture(unsigned char *rgb) { gp2x_sim::lcd_picture(rgb); }

int gp2x_sim_write_png(const char *path) {
  static unsigned char rgb[3 * GP2X_SIM_LCD_W * GP2X_SIM_LCD_H];
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  gp2x_sim::lcd_picture(rgb);
  std::string why;
  if (gp2x_sim::write_png(path, rgb, &why)) return 0;
  std::fprintf(stderr, "gp2x-sim: cannot write %s: %s\n", path, why.c_str());
  return -1;
}

}  // extern "C"
