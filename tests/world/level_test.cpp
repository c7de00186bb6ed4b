// Level building and the world's tear-down.
#include <gtest/gtest.h>

#include <string>

#include "CActor.h"
#include "CItem.h"
#include "CMap.h"
#include "CTile.h"
#include "game.h"
#include "level.h"
#include "world_support.h"

namespace {

// TearDown frees whatever new_level or a test built, so each case starts empty.
class LevelTest : public ::testing::Test {
 protected:
  void SetUp() override { wt::reset_world(); }
  void TearDown() override { clean_up_game(); }
};

// Counts only lines that match exactly.
int count(const std::vector<std::string> &lines, const std::string &line) {
  int n = 0;
  for (auto &l : lines)
    n += l == line;
  return n;
}

TEST_F(LevelTest, SizesPopulationsAndPlacement) {
  // In these cases, level goes up by one but never past 11, with 3 * L zombies, 4 * L + 5 humans,
  // a width of 15 + 5 * L and a height 5 less than the width.
  struct { int before, L, zombies, humans, w, h; const char *name; } cases[] = {
      {0, 1, 3, 9, 20, 15, "BRAAAINS!"},
      {1, 2, 6, 13, 25, 20, "6 p.m."},
      {7, 8, 24, 37, 55, 50, "midnight"},
      {10, 11, 33, 49, 70, 65, "Wow, you're good."},
      {11, 11, 33, 49, 70, 65, "Wow, you're good."},  // level 11 again
  };
  for (auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.before << " -> " << c.L);
    wt::log_lines().clear();
    // A fixed seed for each case keeps the random placement the same from run to run.
    srand(100 + c.before);
    // The counters are given odd values first so that the checks below show which ones new_level
    // resets and which it keeps, such as score.
    level = c.before;
    brain_level = 4;
    brain_time = 3;
    bonus = 0;
    level_complete = 9;
    tick_count = 7;
    score = 1234;
    int starts = wt::start_level_calls();
    new_level();

    EXPECT_EQ(starts + 1, wt::start_level_calls());
    EXPECT_EQ(c.L, level);
    EXPECT_STREQ(c.name, levelNames[level - 1]);
    EXPECT_EQ(100, brain_time);
    EXPECT_EQ(0, brain_level);
    EXPECT_EQ(25, bonus);
    EXPECT_EQ(0, level_complete);
    EXPECT_EQ(0, tick_count);
    EXPECT_EQ(1234, score);
    EXPECT_TRUE(items.empty());

    ASSERT_NE(nullptr, gameMap);
    EXPECT_EQ(c.w, gameMap->width);
    EXPECT_EQ(c.h, gameMap->height);
    EXPECT_EQ(wt::gfx_bitmap(14), gameMap->floorTiles);
    EXPECT_EQ(wt::gfx_bitmap(15), gameMap->wallTiles);
    EXPECT_EQ(0, gameMap->hasPockets());
    // The player starts at pixel 100, 100, which is in tile 6, and the 2x2 floor block (6, 6) to
    // (7, 7) around it is always open.
    for (int x : {6, 7})
      for (int y : {6, 7}) {
        CTile *t = gameMap->tiles[x][y];
        EXPECT_EQ(0, t->solid);
        EXPECT_EQ(2, t->frame);
        EXPECT_EQ(wt::gfx_bitmap(14), t->bitmap);
      }

    // The player comes first in actors, then the zombies, then the humans.
    ASSERT_EQ(size_t(1 + c.zombies + c.humans), actors.size());
    ASSERT_EQ(actors.front(), player);
    EXPECT_EQ(CActor::PLAYER, player->type);
    EXPECT_EQ(1, player->controlled);
    EXPECT_EQ(100.0, player->x);
    EXPECT_EQ(100.0, player->y);
    EXPECT_EQ(wt::gfx_bitmap(12), player->frames);
    EXPECT_EQ(c.L, player->spawnLevel);

    std::vector<CActor *> placed;
    int n = 0;
    for (ISortable *s : actors) {
      CActor *a = static_cast<CActor *>(s);
      if (n++ == 0)
        continue;
      // After n++, n - 1 is this actor's position counted from 1 after the player, so the first
      // c.zombies actors must be zombies.
      bool zombie = n - 1 <= c.zombies;
      ASSERT_EQ(zombie ? CActor::ZOMBIE : CActor::HUMAN, a->type);
      EXPECT_EQ(0, a->controlled);
      EXPECT_EQ(c.L, a->spawnLevel);
      EXPECT_EQ(wt::gfx_bitmap(zombie ? 16 : 9), a->frames);
      int x = int(a->x), y = int(a->y);
      ASSERT_TRUE(x % 16 == 0 && y % 16 == 0) << x << "," << y;
      int tx = x / 16, ty = y / 16;
      if (zombie) {
        // Zombies go in the right half, for example width 25 allows columns 12 to 23. Humans go in
        // the left half, columns 0 to w / 2 - 1, on any row.
        EXPECT_TRUE(tx >= c.w / 2 && tx <= 2 * (c.w / 2) - 1) << tx;
        EXPECT_TRUE(ty >= c.h / 2 && ty <= 2 * (c.h / 2) - 1) << ty;
      } else {
        EXPECT_TRUE(tx >= 0 && tx <= c.w / 2 - 1) << tx;
        EXPECT_TRUE(ty >= 0 && ty <= c.h - 1) << ty;
      }
      EXPECT_EQ(0, gameMap->tiles[tx][ty]->solid) << tx << "," << ty;
      EXPECT_FALSE(ty == 6 && (tx == 6 || tx == 7)) << "next to the player";
      // No two actors share a row within one column of each other.
      for (CActor *o : placed) {
        int ox = int(o->x) / 16, oy = int(o->y) / 16;
        EXPECT_FALSE(oy == ty && std::abs(ox - tx) <= 1)
            << tx << "," << ty << " beside " << ox << "," << oy;
      }
      placed.push_back(a);
    }

    const std::vector<std::string> &log = wt::log_lines();
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ("\nStarting level (" + std::to_string(c.L) + ").", log[0]);
    EXPECT_EQ("  creating player", log[1]);
    // Every map attempt logs its tiles, and every attempt except the accepted last one logs a
    // pocket.
    int maps = count(log, "  creating map");
    EXPECT_EQ(maps, count(log, "    creating tiles"));
    EXPECT_EQ(maps - 1, count(log, "    * map has pockets, must be recreated"));
    EXPECT_EQ("  creating zombies", log[log.size() - 2]);
    EXPECT_EQ("  creating humans", log[log.size() - 1]);
    clean_up_game();
  }
}

// With the player at 100, 100 and the box of 15 across and 7 down, tile (6, 6) is 4 px away on
// both axes and (7, 6) is 12 across and 4 down, so both are refused. Row 7 is 12 down, which is
// too far.
TEST_F(LevelTest, OnlyTheTwoTilesBesideThePlayerAreRefused) {
  level = 3;
  player = new CActor(CActor::PLAYER, 1, 3);
  player->x = 100;
  player->y = 100;
  actors.push_back(player);
  for (int tx = 4; tx <= 9; tx++)
    for (int ty = 4; ty <= 9; ty++) {
      CActor *a = spawn_actor(tx * 16, ty * 16, CActor::HUMAN);
      bool refused = ty == 6 && (tx == 6 || tx == 7);
      EXPECT_EQ(refused ? 1 : 0, actorStuck(a)) << tx << "," << ty;
      delete a;
    }

  // spawn_actor sets up the actor but leaves adding it to actors to the caller.
  CActor *z = spawn_actor(48, 32, CActor::ZOMBIE);
  EXPECT_EQ(1u, actors.size()) << "the new actor is not put into a list";
  EXPECT_EQ(CActor::ZOMBIE, z->type);
  EXPECT_EQ(0, z->controlled);
  EXPECT_EQ(3, z->spawnLevel);
  EXPECT_EQ(48.0, z->x);
  EXPECT_EQ(32.0, z->y);
  EXPECT_EQ(wt::gfx_bitmap(16), z->frames);
  EXPECT_EQ(0, actorStuck(z));
  actors.push_back(z);
  // Once the zombie is in actors, its own entry is skipped.
  EXPECT_EQ(0, actorStuck(z)) << "an actor does not block itself";

  // The test is the new actor's own, which compares its exact position.
  CActor *near = spawn_actor(0, 32, CActor::HUMAN);
  // It is the new actor's fractional x that decides: 17.5 px away is clear and 17 px is a touch.
  near->x = 48 + 17.5;  // the zombie's own test would see a touch
  EXPECT_EQ(0, actorStuck(near));
  near->x = 48 + 17;
  EXPECT_EQ(1, actorStuck(near));
  delete near;
}

// The draws of one inner cell.
void floor_cell(std::vector<int> &v) { v.insert(v.end(), {0, 0, 0, 0}); }
void wall_cell(std::vector<int> &v) { v.insert(v.end(), {93, 0}); }

TEST_F(LevelTest, DrawOrderRetriesAndLog) {
  // The scripted values are handed out in order. This first one makes the player's idleTicks read
  // 234 below.
  std::vector<int> script = {1234};  // the player's constructor
  // First map, 20x15: a floor cell at (15, 10) walled in on four sides.
  for (int x = 1; x <= 18; x++)
    for (int y = 1; y <= 13; y++) {
      // A ring of four walls closes off the floor cell at (15, 10), so the first map has a pocket
      // and is built again.
      bool ring = (x == 15 && (y == 9 || y == 11)) || (y == 10 && (x == 14 || x == 16));
      ring ? wall_cell(script) : floor_cell(script);
    }
  // Second map: floor everywhere inside.
  for (int x = 1; x <= 18; x++)
    for (int y = 1; y <= 13; y++)
      floor_cell(script);
  script.insert(script.end(), {
      5, 19, 7,     // zombie 1: column 10 + 19 % 10 = 19 is the border wall
      3, 2,         //   then column 13, row 7 + 2 = 9
      6, 3, 2,      // zombie 2: the same tile
      4, 2,         //   its right neighbour
      3, 3,         //   the tile below: allowed
      7, 5, 5,      // zombie 3: column 15, row 12
      8, 12, 12,    // human 1: column 12 % 10 = 2, row 12 % 15 = 12
  });
  // Every value must be used, and the count left must reach zero.
  wt::script_rand(script);
  srand(9);
  new_level();
  EXPECT_EQ(0u, wt::rand_script_left());

  EXPECT_EQ(234, player->idleTicks);
  auto it = actors.begin();
  CActor *z1 = static_cast<CActor *>(*++it);
  CActor *z2 = static_cast<CActor *>(*++it);
  EXPECT_EQ(5, z1->idleTicks);
  // 208 = 13 * 16 and 144 = 9 * 16. Zombie 2 is refused its first tile and the tile to the right
  // of it, and takes the tile below at row 10, which is 160.
  EXPECT_EQ(208.0, z1->x);
  EXPECT_EQ(144.0, z1->y);
  EXPECT_EQ(6, z2->idleTicks);
  EXPECT_EQ(208.0, z2->x);
  EXPECT_EQ(160.0, z2->y);

  CActor *z3 = static_cast<CActor *>(*++it);
  CActor *h1 = static_cast<CActor *>(*++it);
  EXPECT_EQ(240.0, z3->x);
  EXPECT_EQ(192.0, z3->y);
  EXPECT_EQ(CActor::HUMAN, h1->type);
  EXPECT_EQ(8, h1->idleTicks);
  EXPECT_EQ(32.0, h1->x);
  EXPECT_EQ(192.0, h1->y);

  // The pocket tile is floor here, which shows the second map is the one in use.
  EXPECT_EQ(0, gameMap->tiles[15][9]->solid) << "the map with the pocket was dropped";

  std::vector<std::string> expected = {
      "\nStarting level (1).",
      "  creating player",
      "  creating map",
      "    creating tiles",
      "    * map has pockets, must be recreated",
      "  creating map",
      "    creating tiles",
      "  creating zombies",
      "  creating humans",
  };
  EXPECT_EQ(expected, wt::log_lines());
}

TEST_F(LevelTest, CleanUpTwice) {
  srand(4);
  new_level();
  // An item plus null entries in both lists shows that clean-up skips nulls.
  CItem *brain = new CItem(CItem::BRAIN);
  items.push_back(brain);
  items.push_back(nullptr);
  actors.push_back(nullptr);
  // The number of live bitmaps must be the same after clean-up, because the sheets stay with the
  // datafile.
  int live = wt::live_bitmaps();

  clean_up_game();
  EXPECT_TRUE(actors.empty());
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(nullptr, player);
  EXPECT_EQ(nullptr, gameMap);
  EXPECT_EQ(live, wt::live_bitmaps()) << "the sheets belong to the datafile";
  EXPECT_NE(nullptr, wt::gfx_bitmap(14));

  // A second call on the already empty world leaves it empty.
  clean_up_game();
  EXPECT_TRUE(actors.empty());
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(nullptr, player);
  EXPECT_EQ(nullptr, gameMap);
}

}  // namespace
