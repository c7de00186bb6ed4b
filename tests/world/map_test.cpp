// The tile map: generation, wall tests, drawing, reachability, tear-down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>

#include "CMap.h"
#include "CTile.h"
#include "game.h"
#include "world_support.h"

namespace {

// Fixture whose only job is to start every test from reset_world, so the tile and sound globals,
// the random script and record, the log and the seed are all known values.
class MapTest : public ::testing::Test {
 protected:
  void SetUp() override { wt::reset_world(); }
};

// Draws for one inner cell: a plain floor (4 draws) or a wall (2 draws).
void floor_cell(std::vector<int> &v) { v.insert(v.end(), {0, 0, 0, 0}); }

TEST_F(MapTest, InnerCellsTakeTheirDrawsInOrderColumnByColumn) {
  // A 4x4 map has four inner cells, visited (1,1), (1,2), (2,1), (2,2).
  wt::script_rand({
      93, 101,         // (1,1): a > 92, wall frame 101 % 2 + 1 = 2
      92, 5, 81,       // (1,2): floor frame 5 % 3 + 2 = 4, b > 80 keeps it
      0, 7, 80, 13,    // (2,1): floor, b <= 80, plain frame 13 % 2 = 1
      99, 4,           // (2,2): wall frame 4 % 2 + 1 = 1
      555});           // left for whoever draws next
  // Level 1. The four inner cells use 2 + 3 + 4 + 2 = 11 scripted values. The border cells take
  // none, which is why exactly one of the twelve is left at the end.
  CMap m(4, 4, wt::gfx_bitmap(14), wt::gfx_bitmap(15), 1);

  // Walls are expected on sheet 15 and floors on sheet 14, the same two bitmaps the constructor
  // was given.
  struct { int x, y, solid, frame; BITMAP *sheet; } expected[] = {
      {1, 1, 1, 2, wt::gfx_bitmap(15)},
      {1, 2, 0, 4, wt::gfx_bitmap(14)},
      {2, 1, 0, 1, wt::gfx_bitmap(14)},
      {2, 2, 1, 1, wt::gfx_bitmap(15)},
  };
  for (auto &e : expected) {
    CTile *t = m.tiles[e.x][e.y];
    EXPECT_EQ(e.solid, t->solid) << e.x << "," << e.y;
    EXPECT_EQ(e.frame, t->frame) << e.x << "," << e.y;
    EXPECT_EQ(e.sheet, t->bitmap) << e.x << "," << e.y;
  }
  EXPECT_EQ(1u, wt::rand_script_left());
  // Building the map is expected to log exactly one line and no more.
  ASSERT_EQ(1u, wt::log_lines().size());
  EXPECT_EQ("    creating tiles", wt::log_lines()[0]);
}

// Records every draw of a seeded build and checks the count against the per-cell cost. It then
// feeds the record back as a script, and the second build must use all of it and come out tile for
// tile the same.
TEST_F(MapTest, SameDrawsGiveTheSameMap) {
  srand(77);
  CMap first(30, 25, wt::gfx_bitmap(14), wt::gfx_bitmap(15), 6);
  // reset_world emptied the record and srand draws nothing, so this vector holds only the first
  // constructor's draws.
  std::vector<int> used = wt::rand_draws();

  // Each inner wall took 2 draws, a decorated floor 3, a plain floor 4.
  size_t expected = 0;
  // Only inner cells are counted, columns 1 to 28 and rows 1 to 23, because border cells take no
  // draws.
  for (int x = 1; x < 29; x++)
    for (int y = 1; y < 24; y++) {
      CTile *t = first.tiles[x][y];
      // Frame 2 or more marks a decorated floor, since plain floors only ever get frames 0 or 1
      // (see FramesByLevel).
      expected += t->solid ? 2 : (t->frame >= 2 ? 3 : 4);
    }
  EXPECT_EQ(expected, used.size());

  wt::script_rand(used);
  CMap again(30, 25, wt::gfx_bitmap(14), wt::gfx_bitmap(15), 6);
  EXPECT_EQ(0u, wt::rand_script_left());
  for (int x = 0; x < 30; x++)
    for (int y = 0; y < 25; y++) {
      EXPECT_EQ(first.tiles[x][y]->solid, again.tiles[x][y]->solid);
      EXPECT_EQ(first.tiles[x][y]->frame, again.tiles[x][y]->frame);
    }
}

// For each level, the set of wall frames and decorated floor frames seen must match exactly. The
// test relies on the 98 * 98 = 9604 inner cells of a 100x100 map, with seed 5, hitting every
// allowed frame at least once.
TEST_F(MapTest, FramesByLevel) {
  struct { int level; std::set<int> walls, decorated; } cases[] = {
      {1, {1, 2}, {2, 3, 4}},
      {2, {1, 2}, {2, 3, 4}},
      {3, {1, 2}, {2, 3, 4, 5, 6}},
      {4, {1, 2, 3}, {2, 3, 4, 5, 6}},
      {5, {1, 2, 3}, {2, 3, 4, 5, 6, 7, 8}},
      {6, {1, 2, 3, 4}, {2, 3, 4, 5, 6, 7, 8}},
      {11, {1, 2, 3, 4}, {2, 3, 4, 5, 6, 7, 8}},
  };
  // The seed is set once, so each case carries on the same sequence. Reordering or adding cases
  // changes every later map.
  srand(5);
  for (auto &c : cases) {
    CMap m(100, 100, wt::gfx_bitmap(14), wt::gfx_bitmap(15), c.level);
    std::set<int> walls, decorated, plain;
    for (int x = 0; x < 100; x++)
      for (int y = 0; y < 100; y++) {
        CTile *t = m.tiles[x][y];
        // Every border cell is expected to be a frame-0 wall on sheet 15, whatever the level.
        bool border = x == 0 || y == 0 || x == 99 || y == 99;
        if (border) {
          EXPECT_TRUE(t->solid == 1 && t->frame == 0 && t->bitmap == wt::gfx_bitmap(15))
              << "level " << c.level << " border " << x << "," << y;
          continue;
        }
        if (t->solid)
          walls.insert(t->frame);
        else
          (t->frame >= 2 ? decorated : plain).insert(t->frame);
      }
    // Level 11 expects the same sets as level 6, so the ranges stop growing by then.
    EXPECT_EQ(c.walls, walls) << "level " << c.level;
    EXPECT_EQ(c.decorated, decorated) << "level " << c.level;
    EXPECT_EQ((std::set<int>{0, 1}), plain) << "level " << c.level;
  }
}

// Widths and heights above 100 are cut to 100, the size of the tiles array scanned in
// DeletingAMapFreesExactlyItsTiles.
TEST_F(MapTest, SizesAreCutTo100) {
  CMap wide(150, 20, wt::gfx_bitmap(14), wt::gfx_bitmap(15), 1);
  EXPECT_EQ(100, wide.width);
  EXPECT_EQ(20, wide.height);
  // Column 99 is the last column after cutting, so it is a border with frame 0.
  EXPECT_EQ(0, wide.tiles[99][19]->frame);  // right border
  CMap tall(20, 150, wt::gfx_bitmap(14), wt::gfx_bitmap(15), 1);
  EXPECT_EQ(20, tall.width);
  EXPECT_EQ(100, tall.height);
  // The tall map is only 20 wide, so column 20 was never given a tile and stays null.
  EXPECT_EQ(nullptr, tall.tiles[20][0]);
}

TEST_F(MapTest, IsWallAtAndBeyondTheEdges) {
  // Floor right up to the left edge in row 2, so that the truncation toward
  // zero shows: pixels -15 to -1 still lie in column 0.
  CMap *m = wt::make_map({
      "####",
      "#..#",
      "...#",
      "####",
  });
  // Pixels map to cells by dividing by 16, truncating toward zero. So (-1, 40) gives column 0, row
  // 2, which is floor. (-16, 40) gives column -1, outside, so wall. (64, 40) gives column 4, past
  // a width of 4, so wall. (20, -1) gives row 0, the top border.
  struct { int px, py, wall; } cases[] = {
      {-1, 40, 0}, {-15, 40, 0}, {-16, 40, 1},   // column 0 and column -1
      {0, 40, 0},  {16, 40, 0},  {47, 40, 0},
      {48, 40, 1}, {63, 40, 1},  {64, 40, 1},    // right border, then outside
      {20, -1, 1}, {20, -16, 1}, {20, 15, 1},     // top border row
      {20, 16, 0}, {20, 47, 0},  {20, 48, 1},  {20, 64, 1},
      {-1, -1, 1}, {1000, 1000, 1}, {-1000, 40, 1},
  };
  for (auto &c : cases)
    EXPECT_EQ(c.wall, m->isWall(c.px, c.py)) << c.px << "," << c.py;
  delete m;

  CMap *open = wt::open_map(20, 15);
  EXPECT_EQ(1, open->isWall(-1, 40));
  // With width 20, pixel 320 is column 20, outside the map. Pixel 319 is column 19, the border,
  // and pixel 303 is column 18, floor.
  EXPECT_EQ(1, open->isWall(20 * 16, 40));
  EXPECT_EQ(1, open->isWall(20 * 16 - 1, 40));
  EXPECT_EQ(0, open->isWall(20 * 16 - 17, 40));
  delete open;
}

// The tiles drawn by one render call, as (column, row, x, y): x and y are
// the cell corner, recovered from the drawing offsets of floors and walls.
struct Cell {
  int tx, ty, x, y;
  bool operator==(const Cell &o) const {
    return tx == o.tx && ty == o.ty && x == o.x && y == o.y;
  }
};

// Renders screen row r into a non-forwarding target and turns each recorded draw back into a Cell.
std::vector<Cell> rendered(CMap *m, int camX, int camY, int r) {
  BITMAP *target = wt::make_recording_target(320, 240, false);
  m->render(target, camX, camY, r);
  std::vector<Cell> cells;
  for (auto &d : wt::draws()) {
    int x = d.dx;
    // A draw 24 high is a floor placed 8 above the cell corner. Otherwise it is a 48-high wall
    // placed 32 above. These are the offsets TileDrawingByKind checks (dy 92 and 68 for a corner
    // at 100).
    int y = d.h == 24 ? d.dy + 8 : d.dy + 32;
    // Dividing by 16 recovers the tile index. That only holds for the non-negative sums these
    // cases produce.
    cells.push_back({(x + camX) / 16, (y + camY) / 16, x, y});
  }
  wt::destroy_recording_target(target);
  return cells;
}

TEST_F(MapTest, RenderRowsAndColumnsForTheCamera) {
  CMap *m = wt::open_map(30, 20);
  // The drawn map row is (camY + 16 * r) / 16, truncated, and the columns run from camX / 16 to
  // camX / 16 + 20, skipping any outside the map. Example: cam (200, 100), r 13 gives row 308 / 16
  // = 19 and y = 19 * 16 - 100 = 204, with columns 12 to 32 cut to 12 to 29 and first x = 192 -
  // 200 = -8.
  struct { int camX, camY, r; int row, firstCol, lastCol, firstX, y; } cases[] = {
      {0, -45, 0, -1, 0, 0, 0, 0},       // row -2: nothing
      {0, -45, 1, -1, 0, 0, 0, 0},       // row -1: nothing
      {0, -45, 2, 0, 0, 20, 0, 45},
      {0, -15, 0, 0, 0, 20, 0, 15},      // -15 / 16 is 0
      {0, -16, 0, -1, 0, 0, 0, 0},
      {20, 0, 0, 0, 1, 21, -4, 0},
      {-5, 0, 3, 3, 0, 20, 5, 48},
      {-40, 0, 0, 0, 0, 18, 40, 0},      // columns -2 and -1 passed over
      {200, 100, 17, -1, 0, 0, 0, 0},    // row 23 lies below the map
      {200, 100, 13, 19, 12, 29, -8, 204},  // columns beyond 29 passed over
  };
  for (auto &c : cases) {
    std::vector<Cell> cells = rendered(m, c.camX, c.camY, c.r);
    SCOPED_TRACE(::testing::Message() << "cam " << c.camX << "," << c.camY << " r " << c.r);
    if (c.row < 0) {
      EXPECT_TRUE(cells.empty());
      continue;
    }
    // One draw is expected per visible column, and nothing else.
    ASSERT_EQ(size_t(c.lastCol - c.firstCol + 1), cells.size());
    for (size_t k = 0; k < cells.size(); k++) {
      EXPECT_EQ(c.firstCol + int(k), cells[k].tx);
      EXPECT_EQ(c.row, cells[k].ty);
      EXPECT_EQ(c.firstX + 16 * int(k), cells[k].x);
      EXPECT_EQ(c.y, cells[k].y);
    }
  }
  delete m;
}

TEST_F(MapTest, OnlyTheWallsOfTheBottomRowAreTranslucent) {
  CMap *m = wt::make_map({
      "######",
      "#.#..#",
      "#....#",
      "##.#.#",
  });
  BITMAP *target = wt::make_recording_target(320, 240, false);
  // With the camera at 0, screen row r is map row r, and row 3 is the map's last.
  for (int r = 0; r < 4; r++) {
    wt::draws().clear();
    m->render(target, 0, 0, r);
    ASSERT_EQ(6u, wt::draws().size());
    for (int tx = 0; tx < 6; tx++) {
      const wt::Draw &d = wt::draws()[tx];
      bool wall = m->tiles[tx][r]->solid;
      EXPECT_EQ(wall && r == 3, d.trans) << tx << "," << r;
      // The camera is at 0, so the offsets apply to r * 16 directly: walls at 32 above and floors
      // at 8 above.
      EXPECT_EQ(wall ? r * 16 - 32 : r * 16 - 8, d.dy) << tx << "," << r;
      // make_map gives walls frame 1 and floors frame 0, hence colours 41 and 20.
      EXPECT_EQ(wall ? wt::WALL_COLOUR + 1 : wt::FLOOR_COLOUR, d.colour);
    }
  }
  wt::destroy_recording_target(target);
  delete m;
}

TEST_F(MapTest, TileDrawingByKind) {
  BITMAP *target = wt::make_recording_target(320, 240, false);
  // Source x is frame * 16: frame 5 gives 80 and frame 3 gives 48. The translucent wall is drawn
  // from its own copy, so its source position is not checked.
  struct { int solid, frame, translucent; bool trans; int sx, w, h, dy; int colour; } cases[] = {
      {0, 0, 0, false, 0, 16, 24, 92, wt::FLOOR_COLOUR},
      {0, 5, 1, false, 80, 16, 24, 92, wt::FLOOR_COLOUR + 5},  // floors are never see-through
      {1, 3, 0, false, 48, 16, 48, 68, wt::WALL_COLOUR + 3},
      {1, 4, 1, true, 0, 16, 48, 68, wt::WALL_COLOUR + 4},
  };
  // The see-through wall draws through a temporary bitmap. Counting live bitmaps before and after
  // shows it is destroyed again.
  int live = wt::live_bitmaps();
  for (auto &c : cases) {
    wt::draws().clear();
    CTile t(wt::gfx_bitmap(c.solid ? 15 : 14), c.frame, c.solid);
    t.render(target, 30, 100, c.translucent);
    ASSERT_EQ(1u, wt::draws().size());
    const wt::Draw &d = wt::draws()[0];
    EXPECT_EQ(c.trans, d.trans);
    if (!c.trans) {
      EXPECT_EQ(c.sx, d.sx);
      EXPECT_EQ(0, d.sy);
    }
    EXPECT_EQ(30, d.dx);
    EXPECT_EQ(c.dy, d.dy);
    EXPECT_EQ(c.w, d.w);
    EXPECT_EQ(c.h, d.h);
    EXPECT_EQ(c.colour, d.colour);
  }
  EXPECT_EQ(live, wt::live_bitmaps()) << "the see-through copy is freed";

  // Without memory for the copy the wall is drawn as it is.
  wt::draws().clear();
  // Only the next create_bitmap fails, so the translucent wall falls back to a plain full-height
  // masked blit.
  wt::fail_create_bitmap(1);
  CTile wall(wt::gfx_bitmap(15), 2, 1);
  wall.render(target, 30, 100, 1);
  ASSERT_EQ(1u, wt::draws().size());
  EXPECT_FALSE(wt::draws()[0].trans);
  EXPECT_EQ(68, wt::draws()[0].dy);
  EXPECT_EQ(48, wt::draws()[0].h);
  EXPECT_EQ(wt::WALL_COLOUR + 2, wt::draws()[0].colour);
  wt::destroy_recording_target(target);
}

// Here the target is a plain memory bitmap, so real pixels are written. A colour map that always
// yields 200 shows exactly which pixels went through the blend.
TEST_F(MapTest, TranslucentWallGoesThroughTheColourMap) {
  static COLOR_MAP half;
  for (int a = 0; a < 256; a++)
    for (int b = 0; b < 256; b++)
      half.data[a][b] = 200;  // whatever is mixed, 200 comes out
  color_map = &half;
  BITMAP *target = create_bitmap(64, 64);
  clear_to_color(target, 7);
  CTile wall(wt::gfx_bitmap(15), 1, 1);
  wall.render(target, 10, 40, 1);
  // The wall is 16x48 and drawn from (10, 40 - 32). So x runs 10 to 25 and y runs 8 to 55, and the
  // pixels just outside keep the background 7.
  EXPECT_EQ(200, getpixel(target, 10, 8));   // top-left of the picture
  EXPECT_EQ(200, getpixel(target, 25, 55));  // bottom-right
  EXPECT_EQ(7, getpixel(target, 26, 55));
  EXPECT_EQ(7, getpixel(target, 10, 56));
  destroy_bitmap(target);
  // color_map is a global, so it is cleared for the tests that follow.
  color_map = nullptr;
}

TEST_F(MapTest, FlatSpaceMakesFourPlainFloorTiles) {
  CMap *m = wt::make_map({
      "#####",
      "#####",
      "#####",
      "#####",
  });
  BITMAP *other = wt::gfx_bitmap(9);
  // Pixel (31, 17) is tile (1, 1). The 2x2 block starting there must become floor with frame 2 on
  // the given bitmap.
  m->flatSpace(other, 31, 17);  // tile (1, 1)
  for (int x = 0; x < 5; x++)
    for (int y = 0; y < 4; y++) {
      bool flat = (x == 1 || x == 2) && (y == 1 || y == 2);
      CTile *t = m->tiles[x][y];
      EXPECT_EQ(flat ? 0 : 1, t->solid) << x << "," << y;
      if (flat) {
        EXPECT_EQ(2, t->frame);
        EXPECT_EQ(other, t->bitmap);
      }
    }
  // A block that reaches past the map changes only the tiles inside it.
  m->flatSpace(other, 64, 48);
  EXPECT_EQ(0, m->tiles[4][3]->solid);
  delete m;
}

// Expects a pocket only when some floor cannot be reached from the starting cell by side-to-side
// steps. A diagonal link does not join cells. The names point to a fill that starts at cell (6,
// 6): a wall there with floor elsewhere counts as a pocket, and maps six cells wide or high, where
// (6, 6) lies outside, report one when they hold floor.
TEST_F(MapTest, HasPockets) {
  struct { const char *name; std::vector<std::string> picture; int pockets; } cases[] = {
      {"all reachable", {
           "#########",
           "#.......#",
           "#.#####.#",
           "#.#...#.#",
           "#.#...#.#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#########"}, 0},
      {"walled-off room", {
           "#########",
           "#.....#.#",
           "#.....###",
           "#.......#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#########"}, 1},
      {"corner cell joined by a side", {
           "#########",
           "#.#.....#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#########"}, 0},
      {"corner cell joined only diagonally", {
           "#########",
           "#.#.....#",
           "##......#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#########"}, 1},
      {"wall at (6,6), floor elsewhere", {
           "#########",
           "#.......#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#.......#",
           "#.....#.#",
           "#.......#",
           "#########"}, 1},
      {"wall at (6,6), nothing but walls", {
           "########",
           "########",
           "########",
           "########",
           "########",
           "########",
           "########",
           "########"}, 0},
      {"six wide, seed outside", {
           "######",
           "#....#",
           "#....#",
           "#....#",
           "#....#",
           "#....#",
           "#....#",
           "######"}, 1},
      {"six high, seed outside", {
           "########",
           "#......#",
           "#......#",
           "#......#",
           "#......#",
           "########"}, 1},
      {"six wide, all walls", {
           "######",
           "######",
           "######",
           "######",
           "######",
           "######",
           "######",
           "######"}, 0},
  };
  for (auto &c : cases) {
    CMap *m = wt::make_map(c.picture);
    int live = wt::live_bitmaps();
    EXPECT_EQ(c.pockets, m->hasPockets()) << c.name;
    // hasPockets works on a temporary bitmap, which must be gone by the time it returns.
    EXPECT_EQ(live, wt::live_bitmaps()) << c.name << ": work bitmap freed";
    delete m;
  }
}

TEST_F(MapTest, HasPocketsWithoutAWorkBitmapAnswersPocket) {
  CMap *m = wt::open_map(20, 15);
  EXPECT_EQ(0, m->hasPockets());
  wt::fail_create_bitmap(1);
  // When the work bitmap cannot be made, the answer is 1. The one forced failure is then used up,
  // so the next call answers 0 again.
  EXPECT_EQ(1, m->hasPockets());
  EXPECT_EQ(0, m->hasPockets());
  delete m;
}

// Every pointer passed to operator delete while recording is on.
std::set<void *> *freed = nullptr;

}  // namespace

// Every operator delete in the test binary comes here. The pointer is recorded only while freed
// points at a set.
void operator delete(void *p) noexcept {
  if (freed && p)
    freed->insert(p);
  free(p);
}
// Sized deletes are sent through the same recorder.
void operator delete(void *p, std::size_t) noexcept { operator delete(p); }

namespace {

TEST_F(MapTest, DeletingAMapFreesExactlyItsTiles) {
  srand(3);
  CMap *m = new CMap(23, 17, wt::gfx_bitmap(14), wt::gfx_bitmap(15), 4);
  std::set<void *> tiles;
  // The whole 100x100 array is scanned, so cells outside 23x17 must be null for the count to
  // match.
  for (int x = 0; x < 100; x++)
    for (int y = 0; y < 100; y++)
      if (m->tiles[x][y])
        tiles.insert(m->tiles[x][y]);
  // 23 * 17 = 391 distinct tiles.
  EXPECT_EQ(23u * 17u, tiles.size());

  std::set<void *> seen;
  freed = &seen;
  delete m;
  freed = nullptr;
  // The map's own block is removed from the set. What remains must be exactly the tiles, so each
  // tile is deleted and nothing else goes through delete.
  seen.erase(m);
  EXPECT_EQ(tiles, seen);
}

}  // namespace
