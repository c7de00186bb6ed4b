// The contact sheet: every object of the packed graphics datafile, drawn
// as the game would show it, once in the day palette and once at night,
// side by side, at twice the size.
#include <allegro.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two panels sit side by side and every pixel is doubled, so the PNG is 2·336·2 = 1344 pixels
// wide.
constexpr int PANEL_W = 336, SCALE = 2;

// As start-up does: 0 black, 64..127 half-bright copies of 0..63.
void fix_up(const RGB *in, PALETTE out) {
  for (int i = 0; i < 256; i++) out[i] = in[i];
  // Index 0 is forced to black, then 64..127 are overwritten with halved copies. For example, an
  // entry 5 with red 40 gives entry 69 red 20.
  out[0].r = out[0].g = out[0].b = 0;
  for (int c = 0; c < 64; c++) {
    out[64 + c].r = out[c].r >> 1;
    out[64 + c].g = out[c].g >> 1;
    out[64 + c].b = out[c].b >> 1;
  }
}

struct Panel {
  BITMAP *b;
  FONT *label;
  // y is the next free line. caption() draws at it in colour 255 with no background and moves it
  // down by the font height plus 2.
  int y = 4;
  void caption(const std::string &s) {
    textout_ex(b, label, s.c_str(), 4, y, 255, -1);
    y += text_height(label) + 2;
  }
};

// A patch of level: floor, walls and figures drawn the way the game
// stacks them, row by row.
void scene(BITMAP *b, int x0, int y0, DATAFILE *gfx) {
  // '0' to '4' pick a wall column, but the border always uses column 0. '.' alternates floor
  // columns 0 and 1 like a checkerboard, and '5' to '8' name a floor column.
  static const char *map[] = {
      "00000000000000000000",
      "0..3.......1....4..0",
      "0.2...5..6...7.8...0",
      "0...4.....1.....2..0",
      "00000000000000000000",
  };
  BITMAP *floor = (BITMAP *)gfx[14].dat, *walls = (BITMAP *)gfx[15].dat;
  // Clips the scene to 320 by 112 pixels: five rows of 16 plus the 32 that the walls rise above
  // their cell.
  set_clip_rect(b, x0, y0, x0 + 319, y0 + 16 * 5 + 31);
  for (int row = 0; row < 5; row++) {
    for (int col = 0; col < 20; col++) {
      char c = map[row][col];
      int x = x0 + col * 16, y = y0 + 32 + row * 16;
      if (c == '0' || c == '1' || c == '2' || c == '3' || c == '4') {
        // Walls are 48 pixels high and drawn from 32 above their cell. Drawing rows from top to
        // bottom lets each nearer row cover the one behind it.
        if (row == 0 || row == 4 || col == 0 || col == 19)
          masked_blit(walls, b, 0, 0, x, y - 32, 16, 48);
        else
          masked_blit(walls, b, (c - '0') * 16, 0, x, y - 32, 16, 48);
      } else {
        int f = c == '.' ? (col + row) % 2 : c - '0';
        masked_blit(floor, b, f * 16, 0, x, y - 8, 16, 24);
      }
    }
    if (row == 2) {  // the world objects of this row
      // Each figure takes a 16 by 32 frame starting 16 pixels into block (i%4) of 64 pixels.
      const int sheets[] = {12, 9, 16, 17, 9, 16};
      for (int i = 0; i < 6; i++)
        masked_blit((BITMAP *)gfx[sheets[i]].dat, b, (i % 4) * 64 + 16, 0, x0 + 36 + i * 44,
                    y0 + 32 + row * 16 - 24 + 4, 16, 32);
      // Three items from gfx[10], one from each 64-pixel block, placed among the figures.
      for (int i = 0; i < 3; i++)
        masked_blit((BITMAP *)gfx[10].dat, b, i * 64, 0, x0 + 58 + i * 80, y0 + 32 + row * 16 - 12,
                    16, 24);
    }
  }
  // Restores the full clip so later panel drawing is not cut to the scene.
  set_clip_rect(b, 0, 0, b->w - 1, b->h - 1);
}

void draw_panel(Panel &p, DATAFILE *gfx, const char *title) {
  clear_to_color(p.b, 1);
  p.caption(title);
  // Each palette is drawn as a 32 by 8 grid of 8 by 3 swatches, one per index. The grid takes 44
  // pixels of height.
  for (int n : {0, 4}) {
    p.caption("gfx[" + std::to_string(n) + "] " + (n ? "night palette" : "day palette"));
    for (int i = 0; i < 256; i++)
      rectfill(p.b, 4 + (i % 32) * 10, p.y + (i / 32) * 5, 4 + (i % 32) * 10 + 8,
               p.y + (i / 32) * 5 + 3, i);
    p.y += 8 * 5 + 4;
  }
  static const char *const lines[] = {
      " !\"#$%&'()*+,-./0123456789:;<=>?",
      "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
      "`abcdefghijklmnopqrstuvwxyz{|}~",
  };
  // Draws objects 1 to 18, skipping 4, which is the night palette. Fonts show three lines of
  // printable ASCII. Any other object is drawn as a bitmap on a colour 0 frame one pixel larger.
  for (int n = 1; n < 19; n++) {
    if (n == 4) continue;
    if (gfx[n].type == DAT_FONT) {
      FONT *f = (FONT *)gfx[n].dat;
      p.caption("gfx[" + std::to_string(n) + "] font, " + std::to_string(text_height(f)) +
                " px high");
      for (const char *l : lines) {
        // A colour of -1 keeps the font's own colours, and a background of -1 leaves the panel
        // showing through.
        textout_ex(p.b, f, l, 4, p.y, -1, -1);
        p.y += text_height(f) + 1;
      }
      p.y += 3;
      continue;
    }
    BITMAP *bmp = (BITMAP *)gfx[n].dat;
    p.caption("gfx[" + std::to_string(n) + "] " + std::to_string(bmp->w) + "x" +
              std::to_string(bmp->h));
    rectfill(p.b, 3, p.y - 1, 4 + bmp->w, p.y + bmp->h, 0);
    draw_sprite(p.b, bmp, 4, p.y);
    p.y += bmp->h + 5;
  }
  p.caption("a patch of level");
  scene(p.b, 4, p.y, gfx);
  // 16·5+36 covers the 112-pixel scene plus 4 pixels of spacing.
  p.y += 16 * 5 + 36;
}

bool write_png(const char *path, BITMAP *left, const RGB *lpal, BITMAP *right, const RGB *rpal,
               int height) {
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by longjmp back to here. png_destroy_write_struct accepts a null info or
  // png pointer.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  int w = 2 * PANEL_W * SCALE, h = height * SCALE;
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(w * 3);
  // Turns Allegro's 0..63 levels into 0..255. For example, 63 gives 255 and 32 gives 129.
  auto level = [](int v) { return (png_byte)(v * 255 / 63); };
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // Each PNG pixel maps back to panel pixel x/SCALE. Panel columns below 336 come from the day
      // canvas, and the rest from the night canvas shifted left by 336.
      int px = x / SCALE;
      bool l = px < PANEL_W;
      BITMAP *b = l ? left : right;
      const RGB *pal = l ? lpal : rpal;
      int c = getpixel(b, l ? px : px - PANEL_W, y / SCALE);
      row[x * 3 + 0] = level(pal[c].r);
      row[x * 3 + 1] = level(pal[c].g);
      row[x * 3 + 2] = level(pal[c].b);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int write_contact_sheet(const char *dat, const char *password, const char *out) {
  // The password is set only for this load and cleared straight after, so later packfile use is
  // not affected.
  packfile_password(password);
  DATAFILE *gfx = load_datafile(dat);
  packfile_password(nullptr);
  if (!gfx) {
    std::fprintf(stderr, "qm_makedata: cannot load %s\n", dat);
    return 1;
  }
  PALETTE day, night;
  fix_up((RGB *)gfx[0].dat, day);
  fix_up((RGB *)gfx[4].dat, night);
  BITMAP *canvas[2];
  int height = 0;
  for (int i = 0; i < 2; i++) {
    // Both canvases are 1400 pixels high. Both panels draw the same objects with the same font, so
    // the last panel's final y is the height of each.
    canvas[i] = create_bitmap_ex(8, PANEL_W, 1400);
    // gfx[7] serves as the caption font, and y starts at 4.
    Panel p{canvas[i], (FONT *)gfx[7].dat};
    draw_panel(p, gfx, i ? "at night" : "by day");
    height = p.y;
  }
  bool ok = write_png(out, canvas[0], day, canvas[1], night, height);
  destroy_bitmap(canvas[0]);
  destroy_bitmap(canvas[1]);
  unload_datafile(gfx);
  if (!ok) std::fprintf(stderr, "qm_makedata: cannot write %s\n", out);
  return ok ? 0 : 1;
}
