// Items: flight, bounce, rebound, friction, life, contact and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "CActor.h"
#include "CItem.h"
#include "CMap.h"
#include "game.h"
#include "world_support.h"

namespace {

// Each test starts from a reset world and a 10x6 map walled round its edge.
class ItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wt::reset_world();
    // A wall tile at (5, 2): pixels 80-95 across, 32-47 down.
    map = wt::make_map({
        "##########",
        "#........#",
        "#....#...#",
        "#........#",
        "#........#",
        "##########",
    });
  }
  // The fixture owns the map and deletes it after every test.
  void TearDown() override { delete map; }
  // Binds the item to sheet 10 with first frame 4 * type, so BRAIN starts at frame 0, SUPER_BRAIN
  // at 4 and BRAIN_PACK at 8, as the frame test expects.
  CItem make(CItem::EItemType type, double x, double y) {
    CItem i(type);
    i.x = x;
    i.y = y;
    i.setFrames(wt::gfx_bitmap(10), 4 * type);
    return i;
  }
  CMap *map = nullptr;
};

TEST_F(ItemTest, ThrownBrainFallsAndBounces) {
  CItem b = make(CItem::BRAIN, 100, 60);
  b.z = 10;
  b.vz = -2;
  // Each update adds vz to z, then lowers vz by 0.5, so 10 and -2 give 8 and -2.5. When z would go
  // below 0 it stays at 0 and vz turns upward, which happens in the fourth update from -3.5 and in
  // the ninth from -1.2.
  struct { double z, vz; } after[] = {
      {8, -2.5}, {5.5, -3}, {2.5, -3.5}, {0, 0.8},  // ground in the fourth
      {0.8, 0.3}, {1.1, -0.2}, {0.9, -0.7}, {0.2, -1.2}, {0, 0.34},  // and the ninth
  };
  int n = 1;
  for (auto &a : after) {
    EXPECT_EQ(0, b.update(map, nullptr));
    EXPECT_NEAR(a.z, b.z, 1e-9) << "update " << n;
    EXPECT_NEAR(a.vz, b.vz, 1e-9) << "update " << n;
    n++;
  }

  // At rest it goes on with sub-pixel hops.
  CItem r = make(CItem::BRAIN, 100, 60);
  // Starting at rest, vz falls to -0.5, the next step lands at once with a small upward vz, and z
  // never reaches 1, so int(z) stays 0.
  struct { double z, vz; } hops[] = {{0, -0.5}, {0, 0.2}, {0.2, -0.3}, {0, 0.16}};
  for (auto &h : hops) {
    r.update(map, nullptr);
    EXPECT_NEAR(h.z, r.z, 1e-9);
    EXPECT_NEAR(h.vz, r.vz, 1e-9);
    EXPECT_EQ(0, int(r.z));
  }
}

TEST_F(ItemTest, GroundMotion) {
  // A free move adds the velocity and then scales it by 0.8, so 1 and -0.5 become 0.8 and -0.4.
  // When the move hits the wall tile, the item goes back to its truncated start and the velocity
  // is reversed and scaled by 0.64, so 2 becomes -1.28. An item already in the wall does not move
  // at all.
  struct { const char *name; double x, y, vx, vy; double ex, ey, evx, evy; } cases[] = {
      {"free: moves, then friction", 20.5, 36, 1, -0.5, 21.5, 35.5, 0.8, -0.4},
      {"into the wall: back to the truncated start", 65.5, 36.7, 2, 0.5, 65, 36, -1.28, -0.32},
      {"into the wall from the right", 96.25, 50.5, -1.5, -3, 96, 50, 0.96, 1.92},
      {"stuck: no move, velocity gone", 70, 36, 3, 1, 70, 36, 0, 0},
  };
  for (auto &c : cases) {
    CItem i = make(CItem::BRAIN, c.x, c.y);
    i.vx = c.vx;
    i.vy = c.vy;
    i.update(map, nullptr);
    EXPECT_DOUBLE_EQ(c.ex, i.x) << c.name;
    EXPECT_DOUBLE_EQ(c.ey, i.y) << c.name;
    EXPECT_NEAR(c.evx, i.vx, 1e-12) << c.name;
    EXPECT_NEAR(c.evy, i.vy, 1e-12) << c.name;
  }
}

// Even when the wall blocks every horizontal move, z goes on 5 to 6 to 6.5 to 6.5 as vz falls 1,
// 0.5, 0. Life drops by one per update, and animTicks at 14 makes the first update step the frame.
TEST_F(ItemTest, StuckItemStillRisesFallsAgesAndAnimates) {
  CItem i = make(CItem::SUPER_BRAIN, 70, 36);  // a probe lies in the wall
  i.z = 5;
  i.vz = 1;
  i.animTicks = 14;
  for (int n = 0; n < 3; n++) {
    i.vx = 3;
    i.update(map, nullptr);
    EXPECT_EQ(70.0, i.x);
    EXPECT_EQ(0.0, i.vx);
  }
  EXPECT_NEAR(5 + 1 + 0.5 + 0, i.z, 1e-9);
  EXPECT_EQ(997, i.life);
  EXPECT_EQ(1, i.animFrame);
}

// Life starts at 1000 and falls by one per update, and update returns -1 on the update that brings
// it to 0.
TEST_F(ItemTest, LifeRunsOutOnTheThousandthUpdate) {
  CItem i = make(CItem::BRAIN_PACK, 100, 60);
  for (int n = 1; n < 1000; n++)
    ASSERT_EQ(0, i.update(map, nullptr)) << n;
  EXPECT_EQ(-1, i.update(map, nullptr));
  EXPECT_EQ(0, i.life);
}

// The item hits when it lies within 15 px across and 7 px down of the actor's truncated position,
// edges included, whatever its z. So 65 = 50 + 15 hits and 65.5 misses.
TEST_F(ItemTest, CollideAtTheBoxEdges) {
  CActor a(CActor::HUMAN, 0, 1);
  a.x = 50.7;  // truncated to 50
  a.y = 80.9;  // truncated to 80
  struct { double x, y, z; int hit; } cases[] = {
      {65, 80, 0, 1},   {65.5, 80, 0, 0}, {35, 80, 0, 1},   {34.5, 80, 0, 0},
      {50, 87, 0, 1},   {50, 87.5, 0, 0}, {50, 73, 0, 1},   {50, 72.5, 0, 0},
      {50, 80, 100, 1}, {65, 87, 0, 1},   {35, 73, 0, 1},
  };
  for (auto &c : cases) {
    CItem i = make(CItem::BRAIN, c.x, c.y);
    i.z = c.z;
    EXPECT_EQ(c.hit, i.collide(&a)) << c.x << "," << c.y;
  }
}

TEST_F(ItemTest, CollideAnswersAsTheDoubleComparisons) {
  // One item moved from case to case, so the whole-number box it keeps is
  // made again whenever its position changes; against the comparisons in
  // doubles over edge and random values: exact whole numbers, a hair either
  // side, halves, negatives, sums that round up onto a whole number
  // (25 - 2^-48 + 15 rounds to 40), huge values, infinities and NaN.
  auto reference = [](double x, double y, int ax, int ay) {
    // Done in doubles, so any NaN fails a comparison and gives 0, and an infinite x or y lies
    // outside every box.
    return int(x <= ax + 15 && x + 15 >= ax && y <= ay + 7 && y + 7 >= ay);
  };
  std::vector<double> values;
  for (double w : {-41.0, -40.0, -25.0, -16.0, -15.0, -8.0, -7.0, -1.0, 0.0, 1.0, 7.0, 8.0, 15.0,
                   16.0, 25.0, 32.0, 40.0, 47.0, 48.0, 1000.0, 1e9}) {
    values.insert(values.end(), {w, std::nextafter(w, -HUGE_VAL), std::nextafter(w, HUGE_VAL),
                                 w + 0.5, w - 0.5});
  }
  values.insert(values.end(), {-0.0, 25 - std::ldexp(1.0, -48), 33 - std::ldexp(1.0, -48),
                               -7 - std::ldexp(1.0, -50), 3e18, -3e18, 1e300, -1e300, HUGE_VAL,
                               -HUGE_VAL, std::nan("")});
  unsigned seed = 1234;
  for (int k = 0; k < 400; k++) {
    seed = seed * 1103515245u + 12345u;
    // Values from -10000 / 97 to 9999 / 97, that is about -103.09 to 103.08, in steps of 1/97.
    values.push_back(double(int(seed >> 8) % 20000 - 10000) / 97.0);
  }
  const int whole[] = {-41, -40, -25, -23, -16, -15, -8, -1, 0, 1, 8, 10, 17, 25, 40, 1000};
  CItem it = make(CItem::BRAIN, 0, 0);
  int hits = 0;
  for (double x : values)
    for (double y : {0.0, -7.0, 7.5, std::nextafter(8.0, 0.0), 33 - std::ldexp(1.0, -48),
                     std::nan(""), -HUGE_VAL}) {
      it.x = x;
      it.y = y;
      for (int ax : whole)
        for (int ay : {-8, 0, 1, 8, 25, 40}) {
          CActor a(CActor::HUMAN, 0, 1);
          // The offset points away from zero so that truncating toward zero gives ax on both
          // sides, for example -8.75 gives -8.
          a.x = ax + (ax < 0 ? -0.75 : 0.75);  // truncated to ax
          a.y = ay;
          const int want = reference(x, y, ax, ay);
          hits += want;
          ASSERT_EQ(want, it.collide(&a)) << x << "," << y << " vs " << ax << "," << ay;
          // The actor form and the whole-coordinate form must both give the same answer as the
          // reference.
          ASSERT_EQ(want, it.collide(ax, ay)) << x << "," << y << " vs " << ax << "," << ay;
        }
    }
  // Makes sure enough cases hit, so the check is not passing only on misses.
  EXPECT_GT(hits, 1000);
}

TEST_F(ItemTest, FramesPerKind) {
  struct { CItem::EItemType type; std::vector<int> frames; } cases[] = {
      {CItem::BRAIN, {0, 1, 2, 3, 0}},
      {CItem::SUPER_BRAIN, {4, 5, 6, 7, 4}},
      {CItem::BRAIN_PACK, {8, 8, 8, 8, 8}},
  };
  BITMAP *target = wt::make_recording_target(320, 240, false);
  for (auto &c : cases) {
    CItem i = make(c.type, 100, 60);
    std::vector<int> frames;
    // Samples after update 14 and then every 15th. The frame steps every 15 updates and wraps
    // after four frames, while a pack stays on its first frame.
    for (int n = 1; n <= 60; n++) {
      i.update(map, nullptr);
      if (n == 14 || n % 15 == 0) {
        wt::draws().clear();
        i.render(target, 0, 0);
        frames.push_back(wt::draws().at(0).sx / 16);
      }
    }
    EXPECT_EQ(c.frames, frames) << c.type;
  }
  wt::destroy_recording_target(target);
}

// Item at 50.9, 60.2 seen from 10, 20 is drawn at x 40. While life is at least 24 the full 24 rows
// are drawn with a shadow. Below that the frame loses rows and moves down so its bottom stays at
// 45: life 23 gives dy 22 and h 23, life 1 gives dy 44 and h 1. The shadow is gone then.
TEST_F(ItemTest, RenderShadowAndSinking) {
  struct { int life; bool shadow; int dy, h; } cases[] = {
      {1000, true, 21, 24}, {24, true, 21, 24}, {23, false, 22, 23}, {1, false, 44, 1},
  };
  for (auto &c : cases) {
    BITMAP *target = wt::make_recording_target(100, 100, true);
    clear_to_color(target, 9);
    CItem i = make(CItem::SUPER_BRAIN, 50.9, 60.2);
    i.animFrame = 2;
    i.z = 3.7;
    i.life = c.life;
    i.render(target, 10, 20);  // sx 40, sy 40
    ASSERT_EQ(1u, wt::draws().size());
    const wt::Draw &d = wt::draws()[0];
    // Frame 4 + 2 = 6, and 6 * 16 = 96.
    EXPECT_EQ(96, d.sx) << c.life;  // frame 4 + 2
    EXPECT_EQ(0, d.sy);
    EXPECT_EQ(40, d.dx);
    EXPECT_EQ(c.dy, d.dy) << c.life;
    EXPECT_EQ(16, d.w);
    EXPECT_EQ(c.h, d.h) << c.life;
    EXPECT_EQ(c.shadow ? 150 : 9, getpixel(target, 48, 43)) << c.life;
    EXPECT_EQ(c.shadow ? 150 : 9, getpixel(target, 43, 43)) << c.life;
    EXPECT_EQ(9, getpixel(target, 40, 43));
    EXPECT_EQ(9, getpixel(target, 48, 48));
    wt::destroy_recording_target(target);
  }
}

// The map row comes from y before the move, so after going from 24.9 to 29.9 it still reads 1 and
// shows row 2 only on the next update.
TEST_F(ItemTest, MapRowFromThePositionBeforeTheMove) {
  CItem i = make(CItem::BRAIN, 100, 24.9);
  i.vy = 5;
  i.update(map, nullptr);
  EXPECT_EQ(1, i.getMapRow());  // (24 + 7) / 16
  EXPECT_DOUBLE_EQ(29.9, i.y);
  i.update(map, nullptr);
  EXPECT_EQ(2, i.getMapRow());
}

}  // namespace
