// The display controller: the LCD picture made from video memory by the
// pixel format, the line length, the display start and the palette port,
// as the hardware scans it out.
#include "gp2x_io.h"
#include "gp2x_sim.h"
#include "sim_internal.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace gp2x_sim {

void lcd_picture(unsigned char *rgb) {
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
  const int bpp = format == 0x02AB ? 1 : format == 0x04AB ? 2 : 0;
  const unsigned char *vram = block(VRAM).host;
  for (int y = 0; y < GP2X_SIM_LCD_H; ++y) {
    for (int x = 0; x < GP2X_SIM_LCD_W; ++x) {
      unsigned char *o = rgb + 3 * (y * GP2X_SIM_LCD_W + x);
      o[0] = o[1] = o[2] = 0;
      if (!bpp) continue;
      int64_t a = static_cast<int64_t>(start) + static_cast<int64_t>(y) * line + x * bpp;
      if (a < GP2X_VIDMEM_PHYS || a + bpp > static_cast<int64_t>(GP2X_VIDMEM_PHYS) + GP2X_VIDMEM_SIZE)
        continue;
      const unsigned char *p = vram + (a - GP2X_VIDMEM_PHYS);
      if (bpp == 1) {
        uint32_t c = pal[*p];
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

bool write_png(const char *path, const unsigned char *rgb, std::string *why) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = GP2X_SIM_LCD_W;
  img.height = GP2X_SIM_LCD_H;
  img.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&img, path, 0, rgb, 3 * GP2X_SIM_LCD_W, nullptr)) return true;
  *why = img.message;
  return false;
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
