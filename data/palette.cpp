// The day and night palettes. The night one is the same scene under a
// cold moon: the ground sinks furthest, figures and items keep enough
// light to be read, and the status band's colours do not change.
#include "art.h"

#include <algorithm>
#include <cmath>

namespace {

enum Kind { UI, GROUND, FIGURE };

struct Entry {
  int r, g, b;
  Kind kind;
};

Entry table[256];

int clamp63(double v) { return std::max(0, std::min(63, (int)std::lround(v))); }

void set(int i, int r, int g, int b, Kind k) { table[i] = {r, g, b, k}; }

// n entries from a to b, inclusive.
void ramp(int first, int n, int r0, int g0, int b0, int r1, int g1, int b1, Kind k) {
  for (int i = 0; i < n; i++) {
    double t = n > 1 ? double(i) / (n - 1) : 0.0;
    set(first + i, clamp63(r0 + (r1 - r0) * t), clamp63(g0 + (g1 - g0) * t),
        clamp63(b0 + (b1 - b0) * t), k);
  }
}

void build() {
  for (int i = 0; i < 256; i++) set(i, 0, 0, 0, UI);
  set(C_MASK, 0, 0, 0, UI);
  set(C_BACKDROP, 21, 13, 29, UI);
  set(C_MAP_WALL, 40, 38, 46, GROUND);
  set(C_INK, 3, 2, 5, FIGURE);
  set(C_INK2, 10, 8, 14, FIGURE);
  set(C_MAP_FLOOR, 10, 26, 12, GROUND);
  set(C_COUNT_EDGE, 22, 2, 6, UI);
  set(7, 30, 30, 34, GROUND);
  ramp(C_STONE, 8, 12, 12, 16, 50, 50, 54, GROUND);
  ramp(C_SKIN, 5, 30, 18, 12, 62, 46, 36, FIGURE);
  set(C_HUMAN, 18, 36, 63, FIGURE);
  set(C_HUMAN + 1, 12, 24, 48, FIGURE);
  set(C_HUMAN + 2, 6, 14, 32, FIGURE);
  set(C_PLAYER, 63, 56, 8, FIGURE);
  set(C_PLAYER + 1, 56, 38, 4, FIGURE);
  set(C_PLAYER + 2, 38, 22, 4, FIGURE);
  set(C_ZOMBIE, 34, 63, 20, FIGURE);
  ramp(C_ZOMBIE + 1, 4, 14, 26, 10, 40, 52, 30, FIGURE);
  ramp(C_BROWN, 5, 12, 7, 4, 44, 30, 16, FIGURE);
  set(C_PACK, 63, 34, 6, FIGURE);
  set(C_PACK + 1, 42, 20, 4, FIGURE);
  set(C_BRAIN, 63, 34, 46, FIGURE);
  ramp(C_BRAIN + 1, 4, 63, 50, 56, 36, 12, 24, FIGURE);
  ramp(C_GRASS, 8, 4, 12, 4, 26, 44, 14, GROUND);
  ramp(C_RED, 4, 26, 2, 2, 63, 12, 8, FIGURE);
  ramp(C_PURPLE, 4, 16, 6, 24, 46, 26, 58, FIGURE);
  ramp(C_GOLD, 4, 36, 24, 2, 63, 60, 30, FIGURE);
  // 64..127 are the half-bright copies made at start-up; keep them
  // matching here too, so the file's own palette looks the same.
  ramp(C_GREY, 32, 2, 2, 3, 60, 60, 62, GROUND);
  ramp(C_EARTH, 16, 8, 5, 3, 42, 30, 18, GROUND);
  ramp(C_MOSS, 16, 3, 10, 4, 30, 46, 18, GROUND);
  ramp(C_WATER, 16, 2, 4, 12, 24, 40, 58, GROUND);
  // Logo: pale slime green down to a deep grave purple.
  ramp(C_LOGO, 8, 58, 63, 30, 14, 44, 12, UI);
  ramp(C_LOGO + 8, 8, 40, 10, 40, 8, 2, 12, UI);
  ramp(C_MENU_FONT, 8, 63, 62, 52, 54, 30, 10, UI);
  ramp(C_HUD_FONT, 8, 56, 63, 36, 16, 42, 10, UI);
  set(C_CHEAT, 63, 12, 10, UI);
  set(C_SMALL_FONT, 56, 54, 48, UI);
  set(C_SMALL_FONT + 1, 26, 20, 30, UI);
  set(C_SMALL_FONT + 2, 40, 36, 44, UI);
  ramp(C_BAR_GOOD, 4, 63, 50, 56, 44, 14, 28, UI);
  ramp(C_BAR_BAD, 4, 40, 63, 26, 10, 30, 8, UI);
  set(C_UI_SHADE, 20, 18, 26, UI);
  set(C_UI_INK, 2, 1, 4, UI);
  set(C_UI_DARK, 8, 6, 10, UI);
  set(C_WHITE, 63, 63, 63, UI);
  for (int c = 0; c < 64; c++)
    table[64 + c] = {table[c].r >> 1, table[c].g >> 1, table[c].b >> 1, table[c].kind};
}

}  // namespace

void make_palettes(PALETTE day, PALETTE night) {
  build();
  for (int i = 0; i < 256; i++) {
    const Entry &e = table[i];
    day[i].r = e.r;
    day[i].g = e.g;
    day[i].b = e.b;
    day[i].filler = 0;
    double r = e.r, g = e.g, b = e.b;
    switch (e.kind) {
      case UI:
        break;
      case GROUND:  // moonlit ground: dark and blue
        r = r * 0.34;
        g = g * 0.40 + 1;
        b = b * 0.55 + 5;
        break;
      case FIGURE:  // figures stay readable: dimmed, cooler, never flat
        r = r * 0.64 + 3;
        g = g * 0.68 + 3;
        b = b * 0.78 + 7;
        break;
    }
    night[i].r = clamp63(r);
    night[i].g = clamp63(g);
    night[i].b = clamp63(b);
    night[i].filler = 0;
  }
  night[0].r = night[0].g = night[0].b = 0;
}

void make_loading_palette(PALETTE pal) {
  for (int i = 0; i < 256; i++) {
    pal[i].r = pal[i].g = pal[i].b = i / 4;
    pal[i].filler = 0;
  }
}
