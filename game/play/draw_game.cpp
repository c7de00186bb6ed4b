// One frame of play: the world through the camera, the status band, the
// bars, the pause band and the banners.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <vector>

#include "CActor.h"
#include "CMap.h"
#include "ISortable.h"
#include "frame_blit.h"
#include "game.h"
#include "whole.h"

namespace {

FONT *hud_font() { return (FONT *)gfx[8].dat; }
BITMAP *gfx_bitmap(int n) { return (BITMAP *)gfx[n].dat; }

using frame_blit::plain_memory_8;

// The translucent rectfill of colour 100 that dark_band draws, for a plain
// 8-bit memory bitmap: the same clipping, each pixel replaced by its entry
// in the colour map's row 100.
void darken_rows(BITMAP *b, int x1, int y1, int x2, int y2) {
  if (y1 > y2) std::swap(y1, y2);
  if (b->clip) {
    if (x1 > x2) std::swap(x1, x2);
    x1 = std::max(x1, b->cl);
    x2 = std::min(x2, b->cr - 1);
    y1 = std::max(y1, b->ct);
    y2 = std::min(y2, b->cb - 1);
    if (x2 < x1 || y2 < y1)
      return;
  }
  const unsigned char *to = color_map->data[100];
  for (int y = y1; y <= y2; y++) {
    unsigned char *d = b->line[y] + x1;
    unsigned char *end = d + (x2 - x1 + 1);
    // Sixteen pixels a turn, unrolled: a load, a look-up and a store each.
    for (; end - d >= 16; d += 16) {
#pragma GCC unroll 16
      for (int k = 0; k < 16; k++)
        d[k] = to[d[k]];
    }
    for (; d < end; d++)
      *d = to[*d];
  }
}

// A translucent band across the frame, darkened through dark_map.
void dark_band(int top, int bottom) {
  color_map = &dark_map;
  drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
  if (plain_memory_8(swap_screen))
    darken_rows(swap_screen, 0, top, 319, bottom);
  else
    rectfill(swap_screen, 0, top, 319, bottom, 100);
  solid_mode();
}

// The world's objects in drawing order with their map rows, rebuilt every
// frame in storage kept from frame to frame. The order is ByYPos's: each
// object's truncated y is taken once, and the stable sort by it gives the
// same order as the stable sort with ByYPos.
struct Drawn {
  int key;  // int(y)
  ISortable *o;
  int row;
};
std::vector<Drawn> drawn;

// The frame and the band as the game makes them: 8-bit memory bitmaps of
// 320x240 and 320x30, the frame clipped to itself.
bool band_fits(BITMAP *frame, BITMAP *band) {
  return plain_memory_8(frame) && plain_memory_8(band) && frame->w == 320 && frame->h == 240 &&
         band->w == 320 && band->h == 30 && frame_blit::clipped_to_itself(frame);
}

// clear_bitmap(swap_screen), but for the rows whose every pixel is written
// afterwards without being read: the cells of a tile row that covers them
// (CMap::coversCells) and the status band's rows 0 to 30, which it fills
// before it draws its texts. What they held never shows.
void clear_uncovered(int cx, int cy) {
  if (!band_fits(swap_screen, bar_screen)) {
    clear_bitmap(swap_screen);
    return;
  }
  bool covered[240] = {};
  for (int y = 0; y <= 30; y++)
    covered[y] = true;
  for (int r = 0; r < 18; r++) {
    if (!gameMap->coversCells(swap_screen, cx, cy, r))
      continue;
    const int top = (r + cy / 16) * 16 - cy;
    for (int y = std::max(top, 0); y < std::min(top + 16, 240); y++)
      covered[y] = true;
  }
  for (int y = 0; y < 240; y++)
    if (!covered[y])
      frame_blit::zero_row(swap_screen->line[y], 320);
}

void draw_world(int cx, int cy) {
  drawn.clear();
  for (const std::list<ISortable *> *list : {&actors, &items})
    for (ISortable *o : *list)
      drawn.push_back({whole(o->y), o, 0});
  std::stable_sort(drawn.begin(), drawn.end(),
                   [](const Drawn &a, const Drawn &b) { return a.key < b.key; });
  for (Drawn &d : drawn)
    d.row = d.o->getMapRow();

  clear_uncovered(cx, cy);
  color_map = &dark_map;
  drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
  const int base = cy / 16;
  for (int r = 0; r < 18; r++) {
    color_map = &trans_map;
    gameMap->render(swap_screen, cx, cy, r);
    color_map = &dark_map;
    for (const Drawn &d : drawn)
      if (d.row == base + r)
        d.o->render(swap_screen, cx, cy);
  }
  solid_mode();
}


void draw_status_band() {
  FONT *f = hud_font();
  // clear_bitmap, which fills the clip: here the whole band, row by row.
  if (plain_memory_8(bar_screen) && frame_blit::clipped_to_itself(bar_screen))
    for (int y = 0; y < bar_screen->h; y++)
      frame_blit::zero_row(bar_screen->line[y], bar_screen->w);
  else
    clear_bitmap(bar_screen);
  if (!show_map)
    textout_ex(bar_screen, f, "Quillmoor", 4, -1, -1, -1);
  textprintf_centre_ex(bar_screen, f, 160, -1, -1, -1, "Score: %d", score);
  textprintf_right_ex(bar_screen, f, 316, -1, -1, -1, "Level: %d", level);

  // Four stamps in colour 0 on background 0 black out rows 0 to 30.
  if (band_fits(swap_screen, bar_screen)) {
    // What the stamps and the sprite give, straight into the rows: the
    // band's colour-0 pixels over black are black, its others themselves,
    // so rows 0 to 29 are the band's rows, and row 30 is black.
    for (int y = 0; y < 30; y++)
      frame_blit::copy_row(swap_screen->line[y], bar_screen->line[y], 320);
    frame_blit::zero_row(swap_screen->line[30], 320);
    return;
  }
  draw_character_ex(swap_screen, bar_screen, -1, 0, 0, 0);
  draw_character_ex(swap_screen, bar_screen, 1, 0, 0, 0);
  draw_character_ex(swap_screen, bar_screen, 0, 1, 0, 0);
  draw_character_ex(swap_screen, bar_screen, 0, -1, 0, 0);
  draw_sprite(swap_screen, bar_screen, 0, 0);
}

void draw_bottom() {
  if (actor_count > 0) {
    int p = zombie_count * 100 / actor_count;
    stretch_sprite(swap_screen, gfx_bitmap(1), 192, 228, 100, 8);
    stretch_sprite(swap_screen, gfx_bitmap(2), 292 - p, 228, p, 8);
  }
  draw_sprite(swap_screen, gfx_bitmap(18), 165, 210);

  stretch_sprite(swap_screen, gfx_bitmap(2), 32, 228, 100, 8);
  stretch_sprite(swap_screen, gfx_bitmap(1), 32, 228, 100 - brain_time, 8);

  draw_sprite(swap_screen, gfx_bitmap(3), 1, 216);
  draw_sprite(swap_screen, gfx_bitmap(5), 1, 176);

  char text[16];
  snprintf(text, sizeof text, "%d", brain_level);
  textoutline(swap_screen, hud_font(), text, 8, 190, 6);
}

void draw_pause_band() {
  int h = std::min(4 * game_is_paused, 30);
  dark_band(120 - h, 120 + h);
  textout_centre_ex(swap_screen, hud_font(), "GAME PAUSED", 160, 100, -1, -1);
  textout_centre_ex(swap_screen, hud_font(), "X TO QUIT - B TO CONTINUE", 160, 120, -1, -1);
}

void draw_banner() {
  int c;
  const char *text;
  if (game_over) {
    c = game_over;
    text = "GAME OVER";
  } else if (level_complete) {
    c = level_complete;
    text = "LEVEL COMPLETE";
  } else if (show_level_name) {
    c = show_level_name;
    text = levelNames[level - 1];
  } else {
    return;
  }

  int centre = 120;
  int top = c <= 59 ? 120 - c / 2 : 90;
  int bottom = c <= 59 ? 120 + c / 2 : 150;
  if (game_over && c >= 200) {
    // The game-over band slides up to the top of the frame.
    centre = 120 - std::min(c - 200, 90);
    top = centre - 30;
    bottom = centre + 30;
  }
  dark_band(top, bottom);
  textwave(swap_screen, hud_font(), text, 160, game_over ? centre - 10 : 110, 8, 1);
}

}  // namespace

void draw_game() {
  int cx = std::max(0, std::min(whole(player->x) - 160, 16 * gameMap->width - 320));
  int cy = std::max(-45, std::min(whole(player->y) - 140, 16 * gameMap->height - 240));

  draw_world(cx, cy);
  draw_status_band();
  draw_bottom();
  if (show_map)
    draw_map();
  if (game_is_paused)
    draw_pause_band();
  draw_banner();
}

void textoutline(BITMAP *bmp, FONT *font, const char *text, int x, int y, int colour) {
  textout_ex(bmp, font, text, x - 1, y, colour, -1);
  textout_ex(bmp, font, text, x, y + 1, colour, -1);
  textout_ex(bmp, font, text, x + 1, y, colour, -1);
  textout_ex(bmp, font, text, x, y - 1, colour, -1);
  textout_ex(bmp, font, text, x, y, -1, -1);
}

void textwave(BITMAP *bmp, FONT *font, const char *text, int x, int y, int amplitude,
              int centre) {
  if (centre)
    x -= text_length(font, text) / 2;
  const unsigned t = unsigned(game_count.load());
  const size_t n = strlen(text);
  for (size_t i = 0; i < n; i++) {
    // Two cosine waves: the full amplitude over 64 ticks, half of it over
    // 128, each a sixteenth of a turn ahead of the character before.
    fixed v = amplitude * _cos_tbl[(8 * t + 32 * unsigned(i)) & 511] +
              (amplitude / 2) * _cos_tbl[(4 * t + 32 * unsigned(i)) & 511];
    char one[2] = {text[i], 0};
    textout_ex(bmp, font, one, x, y + fixtoi(v), -1, -1);
    x += text_length(font, one);
  }
}
