// Our letter design and the three game fonts made from it, plus the
// loading picture, which uses the same letters.
#include "art.h"

#include <algorithm>
#include <sstream>

namespace {

// One entry per character: its rows, '|' between rows.
const char *const DESIGN[95] = {
    "...",                                            // space
    "#|#|#|#|#|.|#",                                  // !
    "#.#|#.#",                                        // "
    ".#.#.|#####|.#.#.|.#.#.|#####|.#.#.",            // #
    "..#..|.####|#.#..|.###.|..#.#|####.|..#..",      // $
    "##...|##..#|...#.|..#..|.#...|#..##|...##",      // %
    ".##..|#..#.|.##..|.#...|#.#.#|#..#.|.##.#",      // &
    "#|#",                                            // '
    ".#|#.|#.|#.|#.|#.|.#",                           // (
    "#.|.#|.#|.#|.#|.#|#.",                           // )
    ".....|#.#.#|.###.|#####|.###.|#.#.#",            // *
    ".....|..#..|..#..|#####|..#..|..#..",            // +
    "..|..|..|..|..|.#|.#|#.",                        // ,
    "....|....|....|####",                            // -
    ".|.|.|.|.|.|#",                                  // .
    "....#|...#.|...#.|..#..|.#...|.#...|#....",      // /
    ".###.|#...#|#..##|#.#.#|##..#|#...#|.###.",      // 0
    "..#..|.##..|..#..|..#..|..#..|..#..|.###.",      // 1
    ".###.|#...#|....#|...#.|..#..|.#...|#####",      // 2
    "#####|...#.|..#..|...#.|....#|#...#|.###.",      // 3
    "...#.|..##.|.#.#.|#..#.|#####|...#.|...#.",      // 4
    "#####|#....|####.|....#|....#|#...#|.###.",      // 5
    "..##.|.#...|#....|####.|#...#|#...#|.###.",      // 6
    "#####|....#|...#.|..#..|.#...|.#...|.#...",      // 7
    ".###.|#...#|#...#|.###.|#...#|#...#|.###.",      // 8
    ".###.|#...#|#...#|.####|....#|...#.|.##..",      // 9
    ".|.|#|.|.|#|.",                                  // :
    "..|..|.#|..|..|.#|.#|#.",                        // ;
    "...#|..#.|.#..|#...|.#..|..#.|...#",             // <
    "....|....|####|....|####",                       // =
    "#...|.#..|..#.|...#|..#.|.#..|#...",             // >
    ".###.|#...#|....#|...#.|..#..|.....|..#..",      // ?
    ".###.|#...#|#.###|#.#.#|#.###|#....|.####",      // @
    ".###.|#...#|#...#|#####|#...#|#...#|#...#",      // A
    "####.|#...#|#...#|####.|#...#|#...#|####.",      // B
    ".###.|#...#|#....|#....|#....|#...#|.###.",      // C
    "###..|#..#.|#...#|#...#|#...#|#..#.|###..",      // D
    "#####|#....|#....|####.|#....|#....|#####",      // E
    "#####|#....|#....|####.|#....|#....|#....",      // F
    ".###.|#...#|#....|#.###|#...#|#...#|.####",      // G
    "#...#|#...#|#...#|#####|#...#|#...#|#...#",      // H
    "###|.#.|.#.|.#.|.#.|.#.|###",                    // I
    "..###|...#.|...#.|...#.|...#.|#..#.|.##..",      // J
    "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#",      // K
    "#....|#....|#....|#....|#....|#....|#####",      // L
    "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#",      // M
    "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#",      // N
    ".###.|#...#|#...#|#...#|#...#|#...#|.###.",      // O
    "####.|#...#|#...#|####.|#....|#....|#....",      // P
    ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#",      // Q
    "####.|#...#|#...#|####.|#.#..|#..#.|#...#",      // R
    ".####|#....|#....|.###.|....#|....#|####.",      // S
    "#####|..#..|..#..|..#..|..#..|..#..|..#..",      // T
    "#...#|#...#|#...#|#...#|#...#|#...#|.###.",      // U
    "#...#|#...#|#...#|#...#|#...#|.#.#.|..#..",      // V
    "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#.",      // W
    "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#",      // X
    "#...#|#...#|.#.#.|..#..|..#..|..#..|..#..",      // Y
    "#####|....#|...#.|..#..|.#...|#....|#####",      // Z
    "##|#.|#.|#.|#.|#.|##",                           // [
    "#....|.#...|.#...|..#..|...#.|...#.|....#",      // backslash
    "##|.#|.#|.#|.#|.#|##",                           // ]
    "..#..|.#.#.|#...#",                              // ^
    ".....|.....|.....|.....|.....|.....|.....|#####", // _
    "#.|.#",                                          // `
    "....|....|.##.|...#|.###|#..#|.###",             // a
    "#...|#...|###.|#..#|#..#|#..#|###.",             // b
    "...|...|.##|#..|#..|#..|.##",                    // c
    "...#|...#|.###|#..#|#..#|#..#|.###",             // d
    "....|....|.##.|#..#|####|#...|.###",             // e
    "..##|.#..|####|.#..|.#..|.#..|.#..",             // f
    "....|....|.###|#..#|#..#|#..#|.###|...#|.##.",   // g
    "#...|#...|###.|#..#|#..#|#..#|#..#",             // h
    "#|.|#|#|#|#|#",                                  // i
    "..#|...|..#|..#|..#|..#|..#|#.#|.#.",            // j
    "#...|#...|#..#|#.#.|##..|#.#.|#..#",             // k
    "#.|#.|#.|#.|#.|#.|.#",                           // l
    ".....|.....|##.#.|#.#.#|#.#.#|#.#.#|#.#.#",      // m
    "....|....|###.|#..#|#..#|#..#|#..#",             // n
    "....|....|.##.|#..#|#..#|#..#|.##.",             // o
    "....|....|###.|#..#|#..#|#..#|###.|#...|#...",   // p
    "....|....|.###|#..#|#..#|#..#|.###|...#|...#",   // q
    "...|...|#.#|##.|#..|#..|#..",                    // r
    "....|....|.###|#...|.##.|...#|###.",             // s
    ".#.|.#.|###|.#.|.#.|.#.|..#",                    // t
    "....|....|#..#|#..#|#..#|#..#|.###",             // u
    ".....|.....|#...#|#...#|#...#|.#.#.|..#..",      // v
    ".....|.....|#...#|#...#|#.#.#|#.#.#|.#.#.",      // w
    "....|....|#..#|#..#|.##.|#..#|#..#",             // x
    "....|....|#..#|#..#|#..#|#..#|.###|...#|.##.",   // y
    "....|....|####|..#.|.#..|#...|####",             // z
    "..#|.#.|.#.|#..|.#.|.#.|..#",                    // {
    "#|#|#|#|#|#|#",                                  // |
    "#..|.#.|.#.|..#|.#.|.#.|#..",                    // }
    ".....|.....|.#...|#.#.#|...#.",                  // ~
};

std::vector<Glyph> &glyphs() {
  static std::vector<Glyph> g;
  if (g.empty()) {
    g.resize(95);
    for (int i = 0; i < 95; i++) {
      std::stringstream in(DESIGN[i]);
      std::string row;
      while (std::getline(in, row, '|')) g[i].rows.push_back(row);
      g[i].w = (int)g[i].rows[0].size();
    }
  }
  return g;
}



// A glyph cell before it goes on the sheet: its own colours, 0 clear.
struct Cell {
  int w, h;
  std::vector<int> px;
  Cell(int w_, int h_) : w(w_), h(h_), px(w_ * h_, 0) {}
  int &at(int x, int y) { return px[y * w + x]; }
  int get(int x, int y) const {
    return x >= 0 && y >= 0 && x < w && y < h ? px[y * w + x] : 0;
  }
};

// Lays the cells in one row, each framed by colour 255.
BITMAP *sheet(const std::vector<Cell> &cells) {
  int width = 1, height = 0;
  for (const Cell &c : cells) {
    width += c.w + 1;
    height = std::max(height, c.h);
  }
  BITMAP *b = create_bitmap_ex(8, width, height + 2);
  clear_to_color(b, 255);
  int x = 1;
  for (const Cell &c : cells) {
    for (int yy = 0; yy < c.h; yy++)
      for (int xx = 0; xx < c.w; xx++) putpixel(b, x + xx, 1 + yy, c.get(xx, yy));
    x += c.w + 1;
  }
  return b;
}

// The letter drawn bold and twice as tall, in a colour ramp from top to
// bottom, with a dark rim; shadow adds a drop shadow under the rim.
Cell big_glyph(int c, int ramp, int ramp_n, int rim, int shadow) {
  const Glyph &g = glyph(c);
  int bw = g.w + 1, bh = GLYPH_ROWS * 2;
  int extra = shadow >= 0 ? 1 : 0;
  Cell cell(bw + 2 + extra, bh + 2 + extra);
  for (int y = 0; y < bh; y++)
    for (int x = 0; x < bw; x++)
      if (bold_on(g, x, y / 2))
        cell.at(x + 1, y + 1) = ramp + std::min(y, 13) * ramp_n / 14;
  Cell body = cell;
  for (int y = 0; y < cell.h; y++)
    for (int x = 0; x < cell.w; x++) {
      if (body.get(x, y)) continue;
      bool near = false;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
          if (body.get(x + dx, y + dy)) near = true;
      if (near) cell.at(x, y) = rim;
    }
  if (shadow >= 0) {
    Cell lit = cell;
    for (int y = 1; y < cell.h; y++)
      for (int x = 1; x < cell.w; x++)
        if (!lit.get(x, y) && lit.get(x - 1, y - 1)) cell.at(x, y) = shadow;
  }
  return cell;
}

std::vector<Cell> all_big(int ramp, int n, int rim, int shadow) {
  std::vector<Cell> cells;
  for (int c = 32; c < 127; c++) {
    Cell k = big_glyph(c, ramp, n, rim, shadow);
    if (c == ' ') {  // a space is a clear cell of its own width
      std::fill(k.px.begin(), k.px.end(), 0);
    }
    cells.push_back(k);
  }
  return cells;
}

}  // namespace

// The glyph one pixel bolder: each stroke is widened to the right, except
// where that would close a one-pixel gap.
bool bold_on(const Glyph &g, int x, int y) {
  return g.on(x, y) || (g.on(x - 1, y) && !g.on(x + 1, y));
}

const Glyph &glyph(int c) {
  if (c < 32 || c > 126) c = '?';
  return glyphs()[c - 32];
}

BITMAP *make_menu_font() { return sheet(all_big(C_MENU_FONT, 8, C_UI_INK, -1)); }

BITMAP *make_hud_font() { return sheet(all_big(C_HUD_FONT, 8, C_UI_INK, C_UI_DARK)); }

BITMAP *make_small_font() {
  std::vector<Cell> cells;
  for (int c = 32; c < 127; c++) {
    const Glyph &g = glyph(c);
    Cell cell(g.w + 1, GLYPH_ROWS + 1);
    if (c != ' ') {
      for (int y = 0; y < GLYPH_ROWS; y++)
        for (int x = 0; x < g.w; x++)
          if (g.on(x, y)) {
            cell.at(x, y) = C_SMALL_FONT;
            if (!g.on(x + 1, y + 1)) cell.at(x + 1, y + 1) = C_SMALL_FONT + 1;
          }
      // The lower half a shade greyer than the upper.
      for (int x = 0; x < cell.w; x++)
        for (int y = 4; y < GLYPH_ROWS; y++)
          if (cell.at(x, y) == C_SMALL_FONT) cell.at(x, y) = C_SMALL_FONT + 2;
    }
    cells.push_back(cell);
  }
  return sheet(cells);
}

// 180x18, white, with "QUILLMOOR IS LOADING..." in black letters, each
// with a grey rim, a soft drop shadow and greyed lower halves.
BITMAP *make_loading_picture() {
  const char *text = "QUILLMOOR IS LOADING...";
  BITMAP *b = create_bitmap_ex(8, 180, 18);
  clear_to_color(b, 255);
  int width = 0;
  for (const char *p = text; *p; p++) width += glyph(*p).w + 2;
  width -= 1;
  BITMAP *ink = create_bitmap_ex(8, 180, 18);
  clear_to_color(ink, 0);
  int x = (180 - width) / 2;
  for (const char *p = text; *p; p++) {
    const Glyph &g = glyph(*p);
    for (int y = 0; y < 14; y++)
      for (int gx = 0; gx < g.w + 1; gx++)
        if (bold_on(g, gx, y / 2)) putpixel(ink, x + gx, 2 + y, 1);
    x += g.w + 2;
  }
  for (int y = 0; y < 18; y++)
    for (int xx = 0; xx < 180; xx++) {
      auto at = [&](int dx, int dy) { return getpixel(ink, xx + dx, y + dy) == 1; };
      int v = 255;
      if (at(0, 0)) v = y >= 12 ? 48 : 0;
      else if (at(-1, -1) && at(-2, -2)) v = 101;
      else if (at(-1, -1)) v = 154;
      else if (at(-1, 0) || at(1, 0) || at(0, -1) || at(0, 1)) v = 207;
      putpixel(b, xx, y, v);
    }
  destroy_bitmap(ink);
  return b;
}
