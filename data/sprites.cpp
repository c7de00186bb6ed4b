// Figures, items, tiles, icons, bars, the logo and the bottom strip.
#include "art.h"

#include <cmath>

namespace {

// Writes one 8-bit palette index straight into the row, and silently drops any point outside the
// bitmap. Every helper below relies on this, so shapes may run past a cell's edges without checks.
void px(BITMAP *b, int x, int y, int c) {
  if (x >= 0 && y >= 0 && x < b->w && y < b->h) b->line[y][x] = (unsigned char)c;
}
int get(BITMAP *b, int x, int y) {
  // Reads outside the bitmap as 0, the empty index. Shapes touching an edge therefore look like
  // they border empty space, and column scans stop cleanly.
  return x >= 0 && y >= 0 && x < b->w && y < b->h ? b->line[y][x] : 0;
}
// Both corners are inclusive, so fill(b, 4, 13, 11, 21, c) covers 8x9 pixels. A reversed range
// draws nothing.
void fill(BITMAP *b, int x0, int y0, int x1, int y1, int c) {
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) px(b, x, y, c);
}
// A two-pixel-wide stroke.
void stroke(BITMAP *b, double x0, double y0, double x1, double y1, int c, int width = 2) {
  // n is the longer span rounded up plus one, so consecutive samples move at most one pixel along
  // the major axis. For (2,20) to (9,15): spans 7 and 5, n = 8, nine points. A zero-length stroke
  // gives n = 1, plotting one pixel twice with no division by zero.
  int n = (int)std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
  for (int i = 0; i <= n; i++) {
    double t = double(i) / n;
    int x = (int)std::floor(x0 + (x1 - x0) * t), y = (int)std::floor(y0 + (y1 - y0) * t);
    // Width grows only to the right (x + k), so wide strokes thicken horizontally whatever their
    // slope.
    for (int k = 0; k < width; k++) px(b, x + k, y, c);
  }
}
// Scans the bounding box padded by a pixel and tests each pixel centre (x + 0.5) against the
// normalised ellipse equation. rx and ry are divisors, so both must be non-zero. Example: centre
// (8, 17.5) with radii 3.5 and 2.5 scans x 3..12 and y 14..21.
void ellipse_fill(BITMAP *b, double cx, double cy, double rx, double ry, int c) {
  for (int y = (int)(cy - ry - 1); y <= (int)(cy + ry + 1); y++)
    for (int x = (int)(cx - rx - 1); x <= (int)(cx + rx + 1); x++) {
      double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) px(b, x, y, c);
    }
}
BITMAP *blank(int w, int h) {
  // Index 0 is the empty colour everywhere here: get, outline and the overlay copies all treat it
  // as transparent. The caller owns the returned bitmap and must destroy it.
  BITMAP *b = create_bitmap_ex(8, w, h);
  clear_to_color(b, 0);
  return b;
}
// Mirrors the w-wide block at x0 of src into dst at x1.
void mirror(BITMAP *src, int x0, BITMAP *dst, int x1, int w) {
  // Column x0 + x of src lands at x1 + w - 1 - x. With w = 16, source column 0 goes to x1 + 15.
  // Every row of src is copied, clipped to dst by px.
  for (int y = 0; y < src->h; y++)
    for (int x = 0; x < w; x++) px(dst, x1 + w - 1 - x, y, get(src, x0 + x, y));
}

// --- figures -------------------------------------------------------------

struct Look {
  int skin[3];  // dark, mid, light
  int hair[2];
  int top[3];
  int legs[2];
  int shoes;
  int eye;
  // Switches draw_figure to the torn hem, reaching arms, red mouth and patchy hair.
  bool zombie;
  // Draws a cap over the hair and keeps the top head corners that are otherwise cleared.
  bool cap;
};

Look look_of(Figure who) {
  // Zero-initialised, so a Figure value not in the switch gives all-zero colours: an empty,
  // invisible figure.
  Look k{};
  int skin[3] = {C_SKIN + 1, C_SKIN + 3, C_SKIN + 4};
  int green[3] = {C_ZOMBIE + 1, C_ZOMBIE + 3, C_ZOMBIE + 4};
  switch (who) {
    case Figure::HUMAN:
      // Aggregate order follows Look: skin, hair, top, legs, shoes, eye, zombie, cap.
      k = {{skin[0], skin[1], skin[2]}, {C_BROWN + 1, C_BROWN + 2},
           {C_HUMAN + 2, C_HUMAN + 1, C_HUMAN}, {C_BROWN, C_BROWN + 1}, C_INK2, C_INK,
           false, false};
      break;
    case Figure::PLAYER:
      k = {{skin[0], skin[1], skin[2]}, {C_BROWN + 2, C_BROWN + 3},
           {C_PLAYER + 2, C_PLAYER + 1, C_PLAYER}, {C_HUMAN + 2, C_HUMAN + 1}, C_BROWN,
           C_INK, false, true};
      break;
    case Figure::ZOMBIE:
      k = {{green[0], green[1], green[2]}, {C_ZOMBIE + 1, C_GRASS},
           {C_PURPLE + 1, C_PURPLE + 2, C_PURPLE + 3}, {C_BROWN, C_BROWN + 1}, C_INK2,
           C_RED + 3, true, false};
      break;
    case Figure::ZOMBIE_PLAYER:
      // The same hair, clothes, shoes and cap as PLAYER, but with the green skin and red eyes of
      // ZOMBIE.
      k = {{green[0], green[1], green[2]}, {C_BROWN + 2, C_BROWN + 3},
           {C_PLAYER + 2, C_PLAYER + 1, C_PLAYER}, {C_HUMAN + 2, C_HUMAN + 1}, C_BROWN,
           C_RED + 3, true, true};
      break;
  }
  return k;
}

// Frame for direction 0 (down, facing us), 1 (up) or 3 (right) at x0.
void draw_figure(BITMAP *b, int x0, const Look &k, int dir, int frame) {
  int bob = (frame % 2) ? 1 : 0;  // the stride frames sit a pixel lower
  // These helpers offset only x by x0. y is absolute, so the figure must sit in a cell 32 rows
  // tall.
  auto P = [&](int x, int y, int c) { px(b, x0 + x, y, c); };
  auto F = [&](int xa, int ya, int xb, int yb, int c) { fill(b, x0 + xa, ya, x0 + xb, yb, c); };
  auto S = [&](double xa, double ya, double xb, double yb, int c) {
    stroke(b, x0 + xa, ya, x0 + xb, yb, c);
  };
  // Down and up share the body and differ only in face and hair. Direction 2 is never drawn here;
  // make_actor_sheet mirrors direction 3 for it.
  if (dir == 0 || dir == 1) {
    // Legs: on the stride frames one foot is lifted.
    int lend = 28, rend = 28;
    // Frame 1 ends the right leg at row 26 and frame 3 the left, lifting that foot two pixels.
    // Frames 0 and 2 stand both feet on row 28, and the shoes follow lend and rend.
    if (frame == 1) rend = 26;
    if (frame == 3) lend = 26;
    F(5, 21 + bob, 6, lend, k.legs[1]);
    F(9, 21 + bob, 10, rend, k.legs[0]);
    F(4, lend - 1, 6, lend, k.shoes);
    F(9, rend - 1, 11, rend, k.shoes);
    // Torso with a darker flank.
    F(4, 13 + bob, 11, 21 + bob, k.top[1]);
    F(4, 13 + bob, 4, 21 + bob, k.top[0]);
    F(11, 13 + bob, 11, 21 + bob, k.top[0]);
    if (dir == 0) F(6, 14 + bob, 7, 15 + bob, k.top[2]);
    F(4, 21 + bob, 11, 21 + bob, k.legs[0]);
    if (k.zombie) {  // torn hem
      // Cleared to 0 these become empty, and the outline pass in make_actor_sheet then inks them
      // as notches.
      P(5, 21 + bob, 0);
      P(9, 21 + bob, 0);
      P(8, 17 + bob, k.top[0]);
    }
    // Arms.
    if (k.zombie && dir == 0) {
      F(3, 14 + bob, 3, 16 + bob, k.top[0]);
      F(12, 14 + bob, 12, 16 + bob, k.top[0]);
      F(4, 16 + bob, 5, 17 + bob, k.skin[1]);
      F(10, 16 + bob, 11, 17 + bob, k.skin[1]);
    } else {
      // la and ra are each sleeve's last row, with the hand one row below. The stride frames swap
      // which arm hangs longer: frame 1 gives 18 and 20, frame 3 gives 20 and 18. A zombie seen
      // from behind keeps both raised at 16.
      int la = 19, ra = 19;
      if (frame == 1) { la = 18; ra = 20; }
      if (frame == 3) { la = 20; ra = 18; }
      if (k.zombie) la = ra = 16;
      F(3, 14 + bob, 3, la + bob, k.top[0]);
      F(12, 14 + bob, 12, ra + bob, k.top[0]);
      P(3, la + 1 + bob, k.skin[1]);
      P(12, ra + 1 + bob, k.skin[1]);
    }
    // Head.
    int hy = 4 + bob;
    // The head is 8 wide and 9 tall from hy, with the lower corners in the dark shade.
    F(4, hy, 11, hy + 8, k.skin[1]);
    F(4, hy + 6, 4, hy + 8, k.skin[0]);
    F(11, hy + 6, 11, hy + 8, k.skin[0]);
    if (dir == 0) {
      F(5, hy + 1, 6, hy + 2, k.skin[2]);
      F(4, hy, 11, hy + 2, k.hair[0]);
      P(4, hy + 3, k.hair[0]);
      P(11, hy + 3, k.hair[0]);
      F(6, hy + 4, 6, hy + 5, k.eye);
      F(9, hy + 4, 9, hy + 5, k.eye);
      if (k.zombie) {
        F(6, hy + 7, 9, hy + 7, C_RED);
        P(7, hy + 8, C_WHITE);
      } else {
        F(7, hy + 7, 8, hy + 7, k.skin[0]);
      }
    } else {
      // From behind, hair covers all but the bottom head row, which becomes the dark neck line.
      F(4, hy, 11, hy + 7, k.hair[0]);
      F(5, hy + 1, 10, hy + 2, k.hair[1]);
      F(5, hy + 8, 10, hy + 8, k.skin[0]);
    }
    if (k.cap) {
      // The cap starts one row above the head. Facing down, its brim at hy + 2 sticks out one
      // pixel on each side (x 3..12).
      F(4, hy - 1, 11, hy + 1, k.top[2]);
      F(5, hy - 1, 10, hy - 1, k.top[1]);
      if (dir == 0) F(3, hy + 2, 12, hy + 2, k.top[0]);
    }
    if (k.zombie && !k.cap) {  // patchy hair
      P(7, hy, k.skin[1]);
      P(10, hy + 1, k.skin[0]);
    }
    if (!k.cap) {  // a rounder head
      // Clearing the top corners rounds the head. With a cap, its square top is kept instead.
      P(4, hy, 0);
      P(11, hy, 0);
    }
    P(4, hy + 8, 0);
    P(11, hy + 8, 0);
  } else {
    // Facing right.
    double far_x = 8, near_x = 8;
    // The far and near feet swap positions on the stride frames (5 and 11) and meet at 8
    // otherwise. Legs are strokes from the hip at (7, 21 + bob) to row 27. The near leg is drawn
    // second so it overlaps the far one.
    if (frame == 1) { near_x = 11; far_x = 5; }
    if (frame == 3) { near_x = 5; far_x = 11; }
    S(7, 21 + bob, far_x - 0.5, 27, k.legs[0]);
    F((int)far_x - 1, 27, (int)far_x + 1, 28, k.shoes);
    S(7, 21 + bob, near_x - 0.5, 27, k.legs[1]);
    F((int)near_x - 1, 27, (int)near_x + 2, 28, k.shoes);
    F(6, 13 + bob, 10, 21 + bob, k.top[1]);
    F(6, 13 + bob, 6, 21 + bob, k.top[0]);
    F(9, 14 + bob, 9, 15 + bob, k.top[2]);
    F(6, 21 + bob, 10, 21 + bob, k.legs[0]);
    if (k.zombie) {
      // A zombie's arm reaches forward to x 13, with the hand at x 13..14 past the body.
      S(7, 14 + bob, 13, 15 + bob, k.top[0]);
      F(13, 15 + bob, 14, 16 + bob, k.skin[1]);
    } else {
      double hx = 8, hyy = 19;
      // The hand swings opposite the near foot: on frame 1 the foot goes to 11 and the hand back
      // to 5, and frame 3 mirrors it.
      if (frame == 1) hx = 5;
      if (frame == 3) hx = 11;
      S(7, 14 + bob, hx - 0.5, hyy + bob, k.top[0]);
      F((int)hx - 1, (int)hyy + 1 + bob, (int)hx, (int)hyy + 1 + bob, k.skin[1]);
    }
    int hy = 4 + bob;
    F(5, hy, 11, hy + 8, k.skin[1]);
    F(5, hy + 6, 6, hy + 8, k.skin[0]);
    // The nose pixel sits at x 12, one column past the face edge.
    P(12, hy + 5, k.skin[1]);  // nose
    F(5, hy, 11, hy + 2, k.hair[0]);
    F(5, hy + 3, 6, hy + 5, k.hair[0]);
    F(10, hy + 4, 10, hy + 5, k.eye);
    if (k.zombie) F(9, hy + 7, 11, hy + 7, C_RED);
    if (k.cap) {
      F(5, hy - 1, 11, hy + 1, k.top[2]);
      F(11, hy + 2, 13, hy + 2, k.top[0]);
    } else {
      P(5, hy, 0);
      P(11, hy, 0);
    }
    P(11, hy + 8, 0);
  }
}

}  // namespace

void outline(BITMAP *b, int colour, bool diagonals) {
  // Neighbours are read from a snapshot. Outline pixels painted during the scan would otherwise
  // count as filled and smear the border across the row. A temporary bitmap is allocated and freed
  // on each call.
  BITMAP *copy = create_bitmap_ex(8, b->w, b->h);
  blit(b, copy, 0, 0, 0, 0, b->w, b->h);
  for (int y = 0; y < b->h; y++)
    for (int x = 0; x < b->w; x++) {
      if (get(copy, x, y)) continue;
      // Every empty pixel with a filled 4-neighbour (or 8-neighbour when diagonals is set) takes
      // the colour, thickening each shape by one pixel. Pixels beyond the bitmap read as empty, so
      // no ring is drawn past an edge.
      bool near = get(copy, x - 1, y) || get(copy, x + 1, y) || get(copy, x, y - 1) ||
                  get(copy, x, y + 1);
      if (diagonals)
        near = near || get(copy, x - 1, y - 1) || get(copy, x + 1, y - 1) ||
               get(copy, x - 1, y + 1) || get(copy, x + 1, y + 1);
      if (near) px(b, x, y, colour);
    }
  destroy_bitmap(copy);
}

BITMAP *make_actor_sheet(Figure who) {
  Look k = look_of(who);
  // The sheet is 4 directions by 4 frames of 16x32 cells, ordered down, up, left, right.
  BITMAP *sheet = blank(256, 32);
  BITMAP *cell = blank(16, 32);
  for (int dir = 0; dir < 4; dir++)
    for (int f = 0; f < 4; f++) {
      clear_to_color(cell, 0);
      // Each cell is outlined alone before placing, so neighbouring frames' outlines never merge.
      draw_figure(cell, 0, k, dir == 2 ? 3 : dir, f);
      outline(cell, C_INK, false);
      // For example, direction 2 frame 1 goes to x = (2*4 + 1)*16 = 144.
      int x = (dir * 4 + f) * 16;
      if (dir == 2)
        mirror(cell, 0, sheet, x, 16);
      else
        blit(cell, sheet, 0, 0, x, 0, 16, 32);
    }
  destroy_bitmap(cell);
  return sheet;
}

// --- items ---------------------------------------------------------------

namespace {

// A brain lying on its side in the lower part of a 16x24 frame; the folds
// wander with the frame, and the whole brain throbs.
void draw_brain(BITMAP *b, int x0, int frame, int base, int light, int fold, int dark) {
  // The radii move half a pixel in opposite directions on frames 1 and 3, so the brain squashes
  // and stretches. Frames 0 and 2 keep 6.5 by 5.
  double rx = 6.5 + (frame == 1 ? -0.5 : frame == 3 ? 0.5 : 0);
  double ry = 5.0 + (frame == 1 ? 0.5 : frame == 3 ? -0.5 : 0);
  double cx = x0 + 8, cy = 17;
  ellipse_fill(b, cx, cy, rx, ry, base);
  ellipse_fill(b, cx - 1.5, cy - 1.5, rx - 3, ry - 2.5, light);
  for (int x = (int)(cx - rx) + 1; x < (int)(cx + rx); x++) {
    // Two sine fold lines shift phase by 1.57 a frame so they wander. They are painted only over
    // pixels already filled, so they stay inside the brain.
    int y1 = (int)(cy - 1 + std::sin((x - x0) * 1.3 + frame * 1.57) * 1.6);
    int y2 = (int)(cy + 2 + std::sin((x - x0) * 1.1 - frame * 1.57) * 1.2);
    if (get(b, x, y1)) px(b, x, y1, fold);
    if (get(b, x, y2)) px(b, x, y2, fold);
  }
  for (int y = (int)(cy - 3); y <= (int)(cy + 4); y++)
    if (get(b, (int)cx, y) && (y + frame) % 3) px(b, (int)cx, y, fold);
  // Darker underside.
  for (int x = x0; x < x0 + 16; x++) {
    int y = 23;
    while (y > 0 && !get(b, x, y)) y--;
    if (y > 12) px(b, x, y, dark);
  }
}

}  // namespace

BITMAP *make_item_strip() {
  // Nine 16-pixel cells: four plain brain frames, four golden frames with sparkles, then the brain
  // pack.
  BITMAP *b = blank(144, 24);
  for (int f = 0; f < 4; f++) {
    BITMAP *cell = blank(16, 24);
    draw_brain(cell, 0, f, C_BRAIN, C_BRAIN + 1, C_BRAIN + 3, C_BRAIN + 4);
    outline(cell, C_INK, false);
    blit(cell, b, 0, 0, f * 16, 0, 16, 24);
    clear_to_color(cell, 0);
    draw_brain(cell, 0, f, C_GOLD + 2, C_GOLD + 3, C_PURPLE + 1, C_GOLD);
    // The golden brain is outlined before its sparkles are added, so the sparkles get no outline.
    outline(cell, C_PURPLE, false);
    // Sparkles circling above.
    for (int s = 0; s < 3; s++) {
      // Each frame turns a quarter turn and the three sparkles sit a third of a turn apart, on an
      // ellipse 6 wide and 3 tall around (8, 6). Example: f = 0, s = 0 gives a = 0 and a sparkle
      // at (14, 6).
      double a = (f + s * 4.0 / 3) * M_PI / 2;
      int sx = 8 + (int)std::lround(std::cos(a) * 6), sy = 6 + (int)std::lround(std::sin(a) * 3);
      px(cell, sx, sy, C_WHITE);
      px(cell, sx - 1, sy, C_GOLD + 3);
      px(cell, sx + 1, sy, C_GOLD + 3);
      px(cell, sx, sy - 1, C_GOLD + 3);
      px(cell, sx, sy + 1, C_GOLD + 3);
    }
    blit(cell, b, 0, 0, (4 + f) * 16, 0, 16, 24);
    destroy_bitmap(cell);
  }
  // The brain pack: a crate marked with a brain.
  BITMAP *cell = blank(16, 24);
  // A crate body on rows 11..22 with a lighter lid and darker sides. The slats fall at rows 15 and
  // 19, and the lid band in C_PACK sits above it on rows 8..10.
  fill(cell, 2, 11, 13, 22, C_BROWN + 2);
  fill(cell, 2, 11, 13, 12, C_BROWN + 4);
  fill(cell, 2, 11, 2, 22, C_BROWN + 1);
  fill(cell, 13, 11, 13, 22, C_BROWN + 1);
  for (int y = 15; y <= 22; y += 4) fill(cell, 3, y, 12, y, C_BROWN + 1);
  ellipse_fill(cell, 8, 17.5, 3.5, 2.5, C_BRAIN);
  px(cell, 7, 16, C_BRAIN + 1);
  px(cell, 8, 17, C_BRAIN + 3);
  px(cell, 9, 18, C_BRAIN + 3);
  fill(cell, 4, 9, 11, 10, C_PACK);
  fill(cell, 6, 8, 9, 8, C_PACK + 1);
  outline(cell, C_INK, false);
  blit(cell, b, 0, 0, 8 * 16, 0, 16, 24);
  destroy_bitmap(cell);
  return b;
}

// --- tiles ---------------------------------------------------------------

namespace {

void grass(BITMAP *b, int x0, int y0, uint32_t seed, bool dry) {
  Rng r(seed);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      int v = r.below(100);
      // The shade offset is 3, plus 1 above 60, plus 1 more above 90, minus 1 under 15. That keeps
      // every pixel between C_GRASS + 2 and C_GRASS + 5.
      int c = C_GRASS + 3 + (v > 60) + (v > 90) - (v < 15);
      // The extra draw happens only on dry tiles, so a dry and a green tile with the same seed
      // diverge after the first earth pixel.
      if (dry && v > 93) c = C_EARTH + 6 + r.below(3);
      px(b, x0 + x, y0 + y, c);
    }
  for (int i = 0; i < 10; i++) {  // blades
    int x = r.below(16), y = 1 + r.below(15);
    px(b, x0 + x, y0 + y, C_GRASS + 6);
    px(b, x0 + x, y0 + y - 1, C_GRASS + 5);
  }
}

void floor_frame(BITMAP *b, int f) {
  int x0 = f * 16;
  // Grass fills rows 8..23, leaving the top 8 rows free for decorations that rise above the tile.
  // Frames 1 and 7 are the dry ones.
  grass(b, x0, 8, 1234 + f * 77, f == 1 || f == 7);
  Rng r(99 + f);
  // Decorations go on a separate bitmap so they can be outlined on their own and laid over the
  // grass.
  BITMAP *top = blank(16, 24);
  switch (f) {
    case 2:  // flowers
      for (int i = 0; i < 3; i++) {
        int x = 3 + i * 5, y = 12 + (i % 2) * 6;
        px(top, x, y + 1, C_GRASS + 6);
        px(top, x, y + 2, C_GRASS + 6);
        int c = i == 1 ? C_PURPLE + 3 : C_BRAIN + 1;
        px(top, x - 1, y, c);
        px(top, x + 1, y, c);
        px(top, x, y - 1, c);
        px(top, x, y, C_GOLD + 3);
      }
      break;
    case 3:  // pebbles
      for (int i = 0; i < 4; i++) {
        double x = 3 + r.below(10), y = 12 + r.below(9);
        ellipse_fill(top, x, y, 1.5 + r.unit(), 1.2, C_STONE + 4 + r.below(2));
        px(top, (int)x - 1, (int)y - 1, C_STONE + 7);
      }
      break;
    case 4:  // toadstools
      fill(top, 4, 12, 5, 18, C_WHITE);
      ellipse_fill(top, 5, 12, 4, 2.5, C_RED + 2);
      px(top, 3, 11, C_WHITE);
      px(top, 6, 10, C_WHITE);
      fill(top, 11, 17, 11, 20, C_STONE + 7);
      ellipse_fill(top, 11.5, 17, 2.5, 1.5, C_RED + 1);
      px(top, 11, 16, C_WHITE);
      break;
    case 5:  // puddle
      ellipse_fill(top, 8, 16, 6.5, 4, C_WATER + 4);
      ellipse_fill(top, 8, 16.5, 5, 2.8, C_WATER + 7);
      fill(top, 5, 15, 8, 15, C_WATER + 12);
      px(top, 10, 17, C_WATER + 10);
      break;
    case 6:  // bones and a skull
      stroke(top, 2, 20, 9, 15, C_GREY + 26, 1);
      stroke(top, 2, 15, 9, 20, C_GREY + 24, 1);
      for (int e : {0, 1}) {
        px(top, e ? 9 : 2, 14, C_GREY + 28);
        px(top, e ? 10 : 1, 15, C_GREY + 28);
        px(top, e ? 9 : 2, 21, C_GREY + 28);
        px(top, e ? 10 : 1, 20, C_GREY + 28);
      }
      ellipse_fill(top, 12, 12, 3, 2.8, C_GREY + 28);
      fill(top, 11, 14, 13, 15, C_GREY + 26);
      px(top, 11, 12, C_INK);
      px(top, 13, 12, C_INK);
      break;
    case 7:  // freshly dug earth
      ellipse_fill(top, 8, 16, 7, 5, C_EARTH + 5);
      for (int i = 0; i < 14; i++) px(top, 2 + r.below(12), 12 + r.below(8), C_EARTH + 8 + r.below(4));
      ellipse_fill(top, 7, 14, 3, 1.5, C_EARTH + 9);
      break;
    case 8:  // a little wooden cross in long grass
      fill(top, 7, 2, 8, 15, C_BROWN + 2);
      fill(top, 4, 5, 11, 6, C_BROWN + 2);
      fill(top, 7, 2, 7, 15, C_BROWN + 3);
      fill(top, 4, 5, 11, 5, C_BROWN + 3);
      for (int i = 0; i < 6; i++) {
        // Gives blade bases at x 1, 4, 7, 9, 12 and 15, leaning alternately left and right.
        int x = 1 + i * 3 - (i > 2);
        stroke(top, x, 18, x + (i % 2 ? 1 : -1), 13 + r.below(3), C_GRASS + 6, 1);
      }
      break;
  }
  // Frames 0 and 1 have no decoration. Only non-zero pixels are copied, so the grass shows through
  // around each object.
  if (f >= 2) {
    outline(top, C_INK2, false);
    for (int y = 0; y < 24; y++)
      for (int x = 0; x < 16; x++)
        if (get(top, x, y)) px(b, x0 + x, y, get(top, x, y));
  }
  destroy_bitmap(top);
}

void bricks(BITMAP *b, int x0, int y0, int y1, uint32_t seed) {
  Rng r(seed);
  for (int y = y0; y <= y1; y++)
    for (int x = 0; x < 16; x++) {
      // Each brick course is 5 rows, the last of them mortar. Bricks are 8 wide with mortar in the
      // eighth column, and odd courses shift by 4 for a running bond. Example: y0 = 14, y = 24
      // gives course 2, first row.
      int row = (y - y0) / 5, in = (y - y0) % 5;
      int bx = (x + (row % 2) * 4) % 8;
      int c;
      if (in == 4 || bx == 7) c = C_STONE + 1;
      else c = C_STONE + 3 + (r.below(100) > 70) - (in == 3);
      px(b, x0 + x, y, c);
    }
}

void wall_frame(BITMAP *b, int f) {
  int x0 = f * 16;
  // Each wall frame is 16x48 at x = f*16. Objects rise from the top, while frames 1 to 4 lay grass
  // in the bottom 16 rows.
  BITMAP *t = blank(16, 48);
  Rng r(555 + f);
  switch (f) {
    case 0: {  // the boundary: a wall of old bricks with a mossy top
      for (int y = 0; y < 14; y++)
        for (int x = 0; x < 16; x++)
          px(t, x, y, r.below(100) > 75 ? C_MOSS + 9 : C_STONE + 5 + (r.below(100) > 60));
      fill(t, 0, 13, 15, 13, C_STONE + 7);
      bricks(t, 0, 14, 47, 77);
      fill(t, 0, 46, 15, 47, C_STONE);
      for (int i = 0; i < 6; i++) px(t, r.below(16), 14 + r.below(6), C_MOSS + 8);
      break;
    }
    case 1: {  // a gravestone
      grass(t, 0, 32, 4321, false);
      ellipse_fill(t, 8, 44, 7, 2.5, C_GRASS + 1);  // its shadow
      fill(t, 3, 18, 12, 43, C_STONE + 4);
      ellipse_fill(t, 8, 18, 5, 5, C_STONE + 4);
      fill(t, 4, 16, 5, 42, C_STONE + 6);
      ellipse_fill(t, 7, 17, 3, 3, C_STONE + 5);
      // An engraved cross.
      fill(t, 7, 20, 8, 31, C_STONE + 1);
      fill(t, 5, 23, 10, 24, C_STONE + 1);
      fill(t, 9, 21, 9, 22, C_STONE + 6);
      fill(t, 9, 25, 9, 31, C_STONE + 6);
      fill(t, 5, 25, 6, 25, C_STONE + 6);
      for (int i = 0; i < 10; i++) px(t, 3 + r.below(10), 37 + r.below(7), C_MOSS + 7 + r.below(3));
      break;
    }
    case 2: {  // a dead tree
      grass(t, 0, 32, 9876, true);
      stroke(t, 6.5, 47, 7, 14, C_BROWN + 1, 3);
      stroke(t, 7, 40, 7.5, 20, C_BROWN + 2, 1);
      stroke(t, 7, 22, 1, 10, C_BROWN + 1);
      stroke(t, 8, 18, 14, 6, C_BROWN + 1);
      stroke(t, 7, 14, 5, 1, C_BROWN + 1);
      stroke(t, 3, 13, 0, 14, C_BROWN + 1, 1);
      stroke(t, 12, 10, 15, 11, C_BROWN + 1, 1);
      stroke(t, 6, 5, 9, 2, C_BROWN + 1, 1);
      stroke(t, 5, 46, 2, 47, C_BROWN, 1);
      stroke(t, 9, 46, 13, 47, C_BROWN, 1);
      px(t, 8, 30, C_INK);  // knot hole
      px(t, 8, 31, C_INK);
      break;
    }
    case 3: {  // a thick hedge
      for (int y = 10; y < 48; y++)
        for (int x = 0; x < 16; x++) {
          // Above row 16 the hedge top is rounded. d grows with distance from the centre column
          // and with height above row 16, and pixels past 1 are skipped. At column 7, row 10 gives
          // 1.06 (empty) and row 11 gives 0.90 (drawn).
          double d = (y < 16) ? std::fabs(x - 7.5) / 8.0 + (16 - y) / 6.0 : 0;
          if (d > 1.0) continue;
          int c = C_MOSS + 5 + r.below(5);
          if (r.below(100) > 90) c = C_MOSS + 12;
          // The bottom seven rows are two shades darker, as the hedge's shadowed base.
          if (y > 40) c -= 2;
          px(t, x, y, c);
        }
      for (int i = 0; i < 5; i++) px(t, 2 + r.below(12), 16 + r.below(24), C_RED + 2);  // berries
      break;
    }
    case 4: {  // a stone cross
      grass(t, 0, 32, 2468, false);
      fill(t, 2, 40, 13, 44, C_STONE + 3);
      fill(t, 2, 40, 13, 40, C_STONE + 5);
      fill(t, 6, 4, 9, 40, C_STONE + 4);
      fill(t, 1, 11, 14, 15, C_STONE + 4);
      fill(t, 6, 4, 6, 39, C_STONE + 6);
      fill(t, 1, 11, 14, 11, C_STONE + 6);
      for (int i = 0; i < 8; i++) px(t, 6 + r.below(4), 20 + r.below(20), C_MOSS + 8);
      break;
    }
  }
  // Frame 0 is left without an outline.
  if (f > 0) outline(t, C_INK, false);
  blit(t, b, 0, 0, x0, 0, 16, 48);
  destroy_bitmap(t);
}

}  // namespace

BITMAP *make_floor_sheet() {
  // 9 frames of 16 pixels gives the 144 width.
  BITMAP *b = blank(144, 24);
  for (int f = 0; f < 9; f++) floor_frame(b, f);
  return b;
}

BITMAP *make_wall_sheet() {
  BITMAP *b = blank(80, 48);
  for (int f = 0; f < 5; f++) wall_frame(b, f);
  return b;
}

// --- status band pieces ----------------------------------------------------

BITMAP *make_bar(bool good) {
  BITMAP *b = blank(100, 8);
  int base = good ? C_BAR_GOOD : C_BAR_BAD;
  // Rows 0 and 7 are ink. Rows 1..6 step from base to base + 3 going down.
  const int rows[8] = {-1, 0, 1, 1, 2, 2, 3, -1};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 100; x++) {
      int c = rows[y] < 0 ? C_UI_INK : base + rows[y];
      // The bad bar adds diagonal stripes one shade lighter, capped at base + 3, where ((x + y) /
      // 3) % 4 is 0. For example, x 0..2 on row 1 are striped.
      if (!good && rows[y] >= 0 && ((x + y) / 3) % 4 == 0) c = base + std::min(3, rows[y] + 1);
      px(b, x, y, c);
    }
  fill(b, 0, 0, 0, 7, C_UI_INK);
  fill(b, 99, 0, 99, 7, C_UI_INK);
  return b;
}

BITMAP *make_brain_icon() {
  BITMAP *b = blank(28, 22);
  ellipse_fill(b, 14, 11, 11.5, 8.5, C_BAR_GOOD + 1);
  ellipse_fill(b, 11, 8, 6, 4, C_BAR_GOOD);
  for (int x = 4; x < 25; x++) {
    // The same two-sine fold pattern as draw_brain, fixed and painted only over filled pixels. The
    // centre groove below skips every third row.
    int y1 = (int)(9 + std::sin(x * 0.9) * 2.2);
    int y2 = (int)(14 + std::sin(x * 0.7 + 1) * 1.8);
    if (get(b, x, y1)) px(b, x, y1, C_BAR_GOOD + 3);
    if (get(b, x, y2)) px(b, x, y2, C_BAR_GOOD + 3);
  }
  for (int y = 4; y < 19; y++)
    if (y % 3) px(b, 14, y, C_BAR_GOOD + 3);
  outline(b, C_UI_INK, true);
  return b;
}

BITMAP *make_super_icon() {
  BITMAP *b = blank(28, 38);
  // A golden badge with rays; the count is printed over its middle.
  for (int i = 0; i < 12; i++) {
    // Twelve rays at 30-degree steps from radius 9 to 13 around (14, 22). The badge disc of radius
    // 10 then covers their inner ends.
    double a = i * M_PI / 6;
    stroke(b, 14 + std::cos(a) * 9, 22 + std::sin(a) * 9, 14 + std::cos(a) * 13,
           22 + std::sin(a) * 13, C_MENU_FONT + 6, 1);
  }
  ellipse_fill(b, 14, 22, 10, 10, C_MENU_FONT + 5);
  ellipse_fill(b, 13, 21, 8, 8, C_MENU_FONT + 2);
  ellipse_fill(b, 14, 22, 6, 6, C_MENU_FONT + 4);
  // A small brain on top.
  ellipse_fill(b, 14, 5, 6, 4, C_BAR_GOOD + 1);
  ellipse_fill(b, 13, 4, 3, 2, C_BAR_GOOD);
  px(b, 14, 3, C_BAR_GOOD + 3);
  px(b, 14, 5, C_BAR_GOOD + 3);
  px(b, 11, 6, C_BAR_GOOD + 3);
  px(b, 17, 4, C_BAR_GOOD + 3);
  outline(b, C_UI_INK, false);
  return b;
}

BITMAP *make_zombie_icon() {
  BITMAP *b = blank(24, 28);
  ellipse_fill(b, 12, 12, 10, 11, C_BAR_BAD + 1);
  ellipse_fill(b, 10, 9, 6, 6, C_BAR_BAD);
  fill(b, 6, 18, 17, 25, C_BAR_BAD + 1);
  ellipse_fill(b, 8, 12, 2.5, 2.5, C_UI_INK);
  ellipse_fill(b, 16, 12, 2.5, 2.5, C_UI_INK);
  px(b, 8, 12, C_CHEAT);
  px(b, 16, 12, C_CHEAT);
  fill(b, 8, 19, 16, 21, C_UI_INK);
  // Teeth at x 9, 11, 13 and 15 along the top row of the ink mouth.
  for (int x = 9; x <= 15; x += 2) px(b, x, 19, C_WHITE);
  fill(b, 3, 4, 5, 5, C_BAR_BAD + 3);  // a stitched scar
  px(b, 4, 3, C_BAR_BAD + 3);
  px(b, 4, 6, C_BAR_BAD + 3);
  outline(b, C_UI_INK, true);
  return b;
}

// --- title pieces ----------------------------------------------------------

BITMAP *make_logo() {
  BITMAP *b = blank(290, 52);
  // Text is first drawn as a mask, value 1 for the main word and 2 for the suffix, and then
  // recoloured into b.
  BITMAP *ink = blank(290, 52);
  Rng r(2007);
  // Each lit cell of a glyph's 7 rows becomes a scale-by-scale block. x advances by the glyph
  // width plus one gap, and the end x is returned so the next text can follow.
  auto letters = [&](const char *text, int x, int y, int scale, int colour) {
    for (const char *p = text; *p; p++) {
      const Glyph &g = glyph(*p);
      for (int gy = 0; gy < 7; gy++)
        for (int gx = 0; gx < g.w; gx++)
          if (g.on(gx, gy)) fill(ink, x + gx * scale, y + gy * scale, x + gx * scale + scale - 1,
                                 y + gy * scale + scale - 1, colour);
      x += (g.w + 1) * scale;
    }
    return x;
  };
  int x = letters("QUILLMOOR", 22, 6, 4, 1);
  // The suffix starts 6 pixels after the main word, at scale 3 and raised 4 rows.
  letters("2X", x + 6, 2, 3, 2);
  // Slime: a ramp down each letter, drips hanging from its lower edges.
  for (int yy = 0; yy < 52; yy++)
    for (int xx = 0; xx < 290; xx++) {
      int v = get(ink, xx, yy);
      // The main word is 7 rows at scale 4 from row 6, so 28 pixels tall, and the ramp runs from
      // C_LOGO + 0 at its top to + 7 at its bottom. Example: row 20 gives 14*8/28 = 4.
      if (v == 1) px(b, xx, yy, C_LOGO + std::min(7, (yy - 6) * 8 / 28));
      if (v == 2) px(b, xx, yy, yy < 12 ? C_CHEAT : C_RED + 2);
    }
  for (int xx = 0; xx < 290; xx++) {
    int yy = 51;
    while (yy > 0 && get(ink, xx, yy) != 1) yy--;
    // Columns whose lowest mask pixel lies above row 20 (empty columns included) get no drip.
    // Otherwise a drip is skipped when r.below(100) is under 72. Because of the short-circuit,
    // random values are drawn only for qualifying columns, so the drips depend on the letter
    // shapes as well as the seed.
    if (yy < 20 || r.below(100) < 72) continue;
    int len = 2 + r.below(11);
    fill(b, xx, yy, xx, yy + len, C_LOGO + 6);
    if (r.below(2)) px(b, xx + 1, yy + len - 1, C_LOGO + 6);
    px(b, xx, yy + len + 1, C_LOGO + 5);
  }
  // Highlights along the top edge of every stroke.
  for (int yy = 1; yy < 52; yy++)
    for (int xx = 0; xx < 290; xx++)
      if (get(ink, xx, yy) == 1 && get(ink, xx, yy - 1) == 0) px(b, xx, yy, C_LOGO);
  destroy_bitmap(ink);
  // The 8-connected inner ring goes first. The second, 4-connected pass then treats it as filled
  // and draws the UI ink ring outside it.
  outline(b, C_LOGO + 13, true);
  outline(b, C_UI_INK, false);
  return b;
}

BITMAP *make_bottom_strip() {
  BITMAP *b = blank(320, 8);
  Rng r(31);
  for (int x = 0; x < 320; x++) {
    // Each grass column is 2 to 4 pixels tall, and only the 4-pixel ones use C_GRASS + 1.
    int h = 2 + (r.below(100) > 55) + (r.below(100) > 85);
    fill(b, x, 8 - h, x, 7, C_GRASS + (h > 3 ? 1 : 0));
  }
  // The gap to the next grave or post is redrawn each time. A non-zero r.below(3) gives a
  // gravestone, and zero gives a wooden post.
  for (int gx = 14; gx < 320; gx += 37 + r.below(20)) {  // graves and posts
    if (r.below(3)) {
      fill(b, gx, 3, gx + 5, 7, C_STONE + 2);
      fill(b, gx + 1, 2, gx + 4, 2, C_STONE + 2);
      px(b, gx + 1, 3, C_STONE + 4);
    } else {
      fill(b, gx + 2, 0, gx + 3, 7, C_BROWN + 1);
      fill(b, gx, 2, gx + 5, 2, C_BROWN + 1);
    }
  }
  return b;
}
