// Actors: drawing, wall and contact tests, and one tick of behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <vector>

#include "CActor.h"
#include "CMap.h"
#include "game.h"
#include "whole.h"
#include "world_support.h"

namespace {

// Each test starts from wt::reset_world() and an open 30 by 20 map. Actors made by add() belong to
// the world list and are deleted in TearDown, so a test that deletes one itself first removes it
// from the list.
class ActorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wt::reset_world();
    map = wt::open_map(30, 20);
  }
  void TearDown() override {
    for (ISortable *s : world)
      delete s;
    delete map;
  }
  // Only the player gets true as the second argument. idleTicks is zeroed because the constructor
  // sets it from a random draw, and 500 idle ticks start the wander draws tested in WanderGoals.
  CActor *add(CActor::EActorType type, double x, double y, int level = 1) {
    CActor *a = new CActor(type, type == CActor::PLAYER, level);
    a->x = x;
    a->y = y;
    a->idleTicks = 0;
    world.push_back(a);
    return a;
  }
  // One tick against the fixture's map and world; only BrainDrops checks the result.
  int update(CActor *a) { return a->update(map, &world); }
  void use_map(const std::vector<std::string> &picture) {
    delete map;
    map = wt::make_map(picture);
  }
  // Counts recorded plays of the sample that wt::sfx_sample gives for this sound id.
  int played(int id) {
    int n = 0;
    for (auto &p : wt::played())
      n += p.sample == wt::sfx_sample(id);
    return n;
  }

  CMap *map = nullptr;
  std::list<ISortable *> world;
};

// A wall tile at (5, 2): pixels 80-95 across, 32-47 down.
const std::vector<std::string> kWallAt5x2 = {
    "##########",
    "#........#",
    "#....#...#",
    "#........#",
    "#........#",
    "##########",
};

TEST_F(ActorTest, Construction) {
  wt::clear_rand_draws();
  wt::script_rand({4321});
  // The one scripted draw, 4321, becomes 321 idle ticks.
  CActor a(CActor::ZOMBIE, 0, 7);
  EXPECT_EQ(1u, wt::rand_draws().size());
  EXPECT_EQ(321, a.idleTicks);
  EXPECT_EQ(CActor::ZOMBIE, a.type);
  EXPECT_EQ(7, a.spawnLevel);
  EXPECT_EQ(500, a.searchRange);
  EXPECT_EQ(1000, a.groanTimer);
  EXPECT_EQ(0.0, a.x);
  EXPECT_EQ(0.0, a.y);
  EXPECT_EQ(nullptr, a.frames);
  EXPECT_EQ(0, a.direction);
  EXPECT_EQ(0, a.infected + a.cured + a.brains + a.immunity + a.hasGoal + a.wallHits);
}

TEST_F(ActorTest, ControlledMovement) {
  const int U = CActor::UP, D = CActor::DOWN, L = CActor::LEFT, R = CActor::RIGHT;
  // In the table's direction codes, 0 is down, 1 up, 2 left and 3 right. Opposite bits cancel the
  // move but still set the facing, and a diagonal faces along its horizontal part.
  struct { CActor::EActorType kind; int command; double dx, dy; int direction; } cases[] = {
      {CActor::PLAYER, 0, 0, 0, 2},  // no bits: no move, facing kept
      {CActor::PLAYER, U, 0, -1.5, 1},
      {CActor::PLAYER, D, 0, 1.5, 0},
      {CActor::PLAYER, L, -1.5, 0, 2},
      {CActor::PLAYER, R, 1.5, 0, 3},
      {CActor::PLAYER, U | D, 0, 0, 0},
      {CActor::PLAYER, L | R, 0, 0, 3},
      {CActor::PLAYER, U | L, -1.5, -1.5, 2},
      {CActor::PLAYER, D | R, 1.5, 1.5, 3},
      // The infected player: mirrored, at the zombie speed of level 3.
      {CActor::ZOMBIE, 0, 0, 0, 2},
      {CActor::ZOMBIE, U, 0, 0.5, 0},
      {CActor::ZOMBIE, D, 0, -0.5, 1},
      {CActor::ZOMBIE, L, 0.5, 0, 3},
      {CActor::ZOMBIE, R, -0.5, 0, 2},
      {CActor::ZOMBIE, U | D, 0, 0, 0},
      {CActor::ZOMBIE, L | R, 0, 0, 3},
      {CActor::ZOMBIE, U | L, 0.5, 0.5, 3},
  };
  for (auto &c : cases) {
    CActor *a = add(c.kind, 200, 150, 3);
    a->controlled = 1;
    a->direction = 2;
    // Clears every bit before addCommand ORs the table's bits in one at a time; the next check
    // confirms that the result matches the table.
    a->setCommand(CActor::EActorCommand(0));
    for (int bit : {U, D, L, R})
      if (c.command & bit)
        a->addCommand(CActor::EActorCommand(bit));
    EXPECT_EQ(c.command, a->command);
    update(a);
    // Set after the update, the trace labels only the checks that follow.
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " command " << c.command);
    EXPECT_NEAR(200 + c.dx, a->x, 1e-9);
    EXPECT_NEAR(150 + c.dy, a->y, 1e-9);
    EXPECT_EQ(c.direction, a->direction);
    // Removed before the delete so TearDown does not delete it again.
    world.remove(a);
    delete a;
  }
}

TEST_F(ActorTest, SpeedByKindAndSpawnLevel) {
  // The zombie values fit 0.2 + 0.1 × spawn level up to level 9, with level 3 giving the 0.5 used
  // above, and 2.0 from level 10 on.
  struct { CActor::EActorType kind; int level; double speed; } cases[] = {
      {CActor::HUMAN, 1, 1.0},  {CActor::HUMAN, 11, 1.0}, {CActor::PLAYER, 5, 1.5},
      {CActor::ZOMBIE, 1, 0.3}, {CActor::ZOMBIE, 9, 1.1}, {CActor::ZOMBIE, 10, 2.0},
      {CActor::ZOMBIE, 11, 2.0},
  };
  for (auto &c : cases) {
    CActor *a = add(c.kind, 200, 150, c.level);
    level = 1;  // the game's level plays no part
    update(a);
    EXPECT_NEAR(c.speed, a->speed, 1e-12) << c.kind << " level " << c.level;
    world.remove(a);
    delete a;
  }
}

TEST_F(ActorTest, FacingFollowsTheVelocity) {
  // The larger component picks the facing, a tie goes to the vertical one, and a component of 0.1
  // is too small to turn. A turn sets turnDelay to 10; a delay of 1 runs out in the update and
  // allows the turn, while 2 only drops to 1.
  struct { double vx, vy; int turnDelay; int direction, turnDelayAfter; } cases[] = {
      {0.5, 0.2, 0, 3, 10},   {-0.5, 0.2, 0, 2, 10}, {0.2, -0.5, 0, 1, 10},
      {0.2, 0.5, 0, 0, 10},   {0.1, 0, 0, 2, 0},     // exactly 0.1 does not turn
      {0, -0.1, 0, 2, 0},     {0, 0, 0, 2, 0},
      {0.3, 0.3, 0, 0, 10},   {-0.3, -0.3, 0, 1, 10},  // equal: the vertical rule
      {0.5, 0, 1, 3, 10},     // the delay runs out in this update
      {0.5, 0, 2, 2, 1},
  };
  for (auto &c : cases) {
    CActor *a = add(CActor::HUMAN, 200, 150);
    a->direction = 2;
    a->vx = c.vx;
    a->vy = c.vy;
    a->turnDelay = c.turnDelay;
    update(a);
    EXPECT_EQ(c.direction, a->direction) << c.vx << "," << c.vy << " delay " << c.turnDelay;
    EXPECT_EQ(c.turnDelayAfter, a->turnDelay) << c.vx << "," << c.vy;
    world.remove(a);
    delete a;
  }

  // Turning back and forth: one turn in every ten updates.
  CActor *a = add(CActor::HUMAN, 200, 150);
  // A turn shows as turnDelay reading 10 again. Nine updates pass between turns, so 30 updates
  // with the velocity flipping each time give turns at 0, 10 and 20.
  std::vector<int> turns;
  for (int i = 0; i < 30; i++) {
    a->vx = i % 2 ? 0.5 : -0.5;
    a->vy = 0;
    update(a);
    if (a->turnDelay == 10)
      turns.push_back(i);
  }
  EXPECT_EQ((std::vector<int>{0, 10, 20}), turns);
}

TEST_F(ActorTest, WallProbesAndSliding) {
  use_map(kWallAt5x2);
  // A blocked axis goes back to the whole pixel it started on and counts one wall hit, and the
  // other axis still moves, so the actor slides. A slide that changes the whole-pixel y counts as
  // a move, which clears wallHits, so those cases expect 0. In the corner case the x move is
  // probed on the starting rows 24 to 31 and the y move on the starting columns 65 to 79, both
  // clear of the tile at 80, 32, so both moves apply.
  struct { const char *name; double x, y, vx, vy; double ex, ey; int hits; } cases[] = {
      {"right into the wall", 65.5, 36, 1, 0, 65, 36, 1},
      {"slides down along it", 65.5, 36, 1, 1.25, 65, 37.25, 0},
      {"left into the wall", 96.25, 36, -1.5, 0, 96, 36, 1},
      {"down into the wall", 82, 24.5, 0, 1, 82, 24, 1},
      {"up into the wall", 82, 48.5, 0, -1, 82, 48, 1},
      {"slides right along its top", 82, 24.5, 2, 1, 84, 24, 0},
      {"wall beside the top row only", 65.5, 44, 1, 0, 65, 44, 1},
      {"wall beside the bottom row only", 65.5, 25, 1, 0, 65, 25, 1},
      {"wall above the right column only", 66.5, 49.5, 0, -2, 66.5, 49, 1},
      {"wall above the left column only", 94.5, 49.5, 0, -2, 94.5, 49, 1},
      {"outermost column is not probed", 64.5, 36, 1, 0, 65.5, 36, 0},
      {"corner: each axis on its start rows or columns", 65.5, 24.5, 1, 1, 66.5, 25.5, 0},
  };
  for (auto &c : cases) {
    CActor *a = add(CActor::HUMAN, c.x, c.y);
    a->vx = c.vx;
    a->vy = c.vy;
    update(a);
    EXPECT_DOUBLE_EQ(c.ex, a->x) << c.name;
    EXPECT_DOUBLE_EQ(c.ey, a->y) << c.name;
    EXPECT_EQ(c.hits, a->wallHits) << c.name;
    world.remove(a);
    delete a;
  }
}

TEST_F(ActorTest, StillUpdatesDropTheGoalAndTargetAfterTen) {
  use_map(kWallAt5x2);
  CActor *h = add(CActor::HUMAN, 65, 36);  // pressed against the wall
  // other lives on the stack, outside world, so TearDown never deletes it; it is only compared as
  // a target.
  CActor other(CActor::HUMAN, 0, 1);
  h->hasGoal = 1;
  h->goalX = 1000;
  h->goalY = 36;
  h->target = &other;
  h->vx = 0.5;
  // Held at x 65, the whole-pixel position never changes, so stillTicks and idleTicks count up
  // together. The tenth such update resets stillTicks and drops the goal and the target, while
  // idleTicks goes on to 10.
  for (int i = 1; i <= 9; i++) {
    update(h);
    ASSERT_EQ(65, int(h->x));
    EXPECT_EQ(i, h->stillTicks);
    EXPECT_EQ(i, h->idleTicks);
  }
  EXPECT_EQ(1, h->hasGoal);
  EXPECT_EQ(&other, h->target);
  update(h);
  EXPECT_EQ(0, h->stillTicks);
  EXPECT_EQ(10, h->idleTicks);
  EXPECT_EQ(0, h->hasGoal);
  EXPECT_EQ(nullptr, h->target);
  EXPECT_EQ(0.0, h->vx);  // no goal and nobody near
}

TEST_F(ActorTest, MovedUpdatesAnimateAndResetTheStillCounters) {
  CActor *p = add(CActor::PLAYER, 20, 150);
  p->stillTicks = 5;
  p->idleTicks = 300;
  p->wallHits = 7;
  p->setCommand(CActor::RIGHT);
  std::vector<int> frames;
  // At 1.5 a tick every update counts as moved. The samples at updates 7, 8, 15, 16 and so on show
  // animFrame stepping on each eighth update and wrapping from 3 to 0; after 33 = 4 × 8 + 1
  // updates, animTicks is 1.
  for (int i = 1; i <= 33; i++) {
    update(p);
    if (i == 1) {
      EXPECT_EQ(0, p->stillTicks);
      EXPECT_EQ(0, p->idleTicks);
      EXPECT_EQ(0, p->wallHits);
    }
    if (i % 8 == 7 || i % 8 == 0)
      frames.push_back(p->animFrame);
  }
  EXPECT_EQ((std::vector<int>{0, 1, 1, 2, 2, 3, 3, 0}), frames);
  EXPECT_EQ(1, p->animTicks);

  // Moved, then put back by a contact: it still counts as moved.
  CActor *q = add(CActor::PLAYER, 100, 100);
  // After its move q is at 101.5, 16.5 pixels from this human, close enough to touch, so it is put
  // back to 100.
  add(CActor::HUMAN, 118, 100);
  q->stillTicks = 5;
  q->setCommand(CActor::RIGHT);
  update(q);
  EXPECT_EQ(100.0, q->x);
  EXPECT_EQ(0, q->stillTicks);
  EXPECT_EQ(1, q->animTicks);
}

TEST_F(ActorTest, ContactsAndInfection) {
  struct {
    const char *name;
    CActor::EActorType self, other;
    int selfImmunity, otherImmunity;
    int selfInfected, otherInfected, otherCured, contactSound;
  } cases[] = {
      {"human walks into a zombie", CActor::HUMAN, CActor::ZOMBIE, 50, 0, 1, 0, 1, 1},
      {"player walks into a zombie", CActor::PLAYER, CActor::ZOMBIE, 50, 0, 1, 0, 1, 1},
      {"zombie touches a human", CActor::ZOMBIE, CActor::HUMAN, 0, 0, 0, 1, 0, 1},
      {"zombie touches the player", CActor::ZOMBIE, CActor::PLAYER, 0, 0, 0, 1, 0, 1},
      {"zombie touches an immune human", CActor::ZOMBIE, CActor::HUMAN, 0, 5, 0, 0, 1, 1},
      {"immunity 1 still protects", CActor::ZOMBIE, CActor::HUMAN, 0, 1, 0, 0, 1, 1},
      {"two humans", CActor::HUMAN, CActor::HUMAN, 0, 0, 0, 0, 1, 0},
      {"human and player", CActor::HUMAN, CActor::PLAYER, 0, 0, 0, 0, 1, 0},
      {"two zombies", CActor::ZOMBIE, CActor::ZOMBIE, 0, 0, 0, 0, 1, 0},
  };
  // A human or player that walks into a zombie is infected even with immunity 50. One that a
  // zombie touches is infected only at immunity 0, and it also loses its cured flag. Sound 6 plays
  // whenever the pair includes a zombie. Only the updated actor's immunity counts down.
  for (auto &c : cases) {
    wt::played().clear();
    // Zeroed along with the played list so each case starts from the same sound state.
    for (int &g : sound_box)
      g = 0;
    CActor *a = add(c.self, 100.5, 100.25);
    CActor *b = add(c.other, 110, 100);
    a->immunity = c.selfImmunity;
    a->cured = 1;
    b->immunity = c.otherImmunity;
    b->cured = 1;
    update(a);
    EXPECT_EQ(100.0, a->x) << c.name;  // back to the whole-pixel start
    EXPECT_EQ(100.0, a->y) << c.name;
    EXPECT_EQ(c.selfInfected, a->infected) << c.name;
    EXPECT_EQ(1, a->cured) << c.name;
    EXPECT_EQ(c.otherInfected, b->infected) << c.name;
    EXPECT_EQ(c.otherCured, b->cured) << c.name;
    EXPECT_EQ(c.contactSound, played(6)) << c.name;
    EXPECT_EQ(c.otherImmunity, b->immunity) << c.name;
    EXPECT_EQ(c.selfImmunity ? c.selfImmunity - 1 : 0, a->immunity) << c.name;
    EXPECT_EQ(c.self, a->type) << c.name;
    EXPECT_EQ(c.other, b->type) << c.name;
    for (ISortable *s : world)
      delete s;
    world.clear();
  }
}

TEST_F(ActorTest, TargetSearchTakesTheNearestAndGreetsEachImprovement) {
  game_state = 1;  // guards do not block: only the groan timer limits groans
  add(CActor::ZOMBIE, 400, 250);  // zombies are never searched for
  CActor *z = add(CActor::ZOMBIE, 100, 100);
  CActor *h1 = add(CActor::HUMAN, 100, 120);  // d2 400
  CActor *h2 = add(CActor::HUMAN, 100, 85);   // d2 225
  // h2 at d2 225 beats h1 at 400, and the other zombie is skipped. The find groans once, resets
  // groanTimer and leaves searchRange at 500.
  update(z);
  EXPECT_EQ(h2, z->target);
  EXPECT_EQ(h2, z->lastTarget);
  EXPECT_EQ(1, played(1));
  EXPECT_EQ(0, z->groanTimer);
  EXPECT_EQ(500, z->searchRange);
  EXPECT_LT(z->vy, 0.0);  // steering up, towards h2
  EXPECT_NE(h1, z->target);
}

TEST_F(ActorTest, TargetSearchRange) {
  // A human is taken when its squared distance is above 100 and within searchRange. A failed
  // search adds 1000 to the range, capped at 10,000,000, so 9,999,500 becomes 10,000,000 rather
  // than 10,000,500.
  struct { int dx, dy, range; bool taken; int rangeAfter; } cases[] = {
      {0, 10, 500, false, 1500},   // d2 100: too near
      {1, 10, 500, true, 500},     // d2 101
      {0, 22, 500, true, 500},     // d2 484
      {0, 23, 500, false, 1500},   // d2 529
      {3000, 0, 9999500, true, 9999500},
      {4000, 0, 9999500, false, 10000000},
      {4000, 0, 10000000, false, 10000000},
  };
  for (auto &c : cases) {
    CActor *z = add(CActor::ZOMBIE, 100, 100);
    CActor *h = add(CActor::HUMAN, 100 + c.dx, 100 + c.dy);
    z->searchRange = c.range;
    update(z);
    EXPECT_EQ(c.taken ? h : nullptr, z->target) << c.dx << "," << c.dy;
    EXPECT_EQ(c.rangeAfter, z->searchRange) << c.dx << "," << c.dy;
    for (ISortable *s : world)
      delete s;
    world.clear();
  }
}

TEST_F(ActorTest, Greetings) {
  // A groan needs stillTicks of 2 or less after the update, groanTimer of at least 100, and a
  // human that is not already lastTarget. A groan resets the timer to 0; otherwise the timer rises
  // by 1.
  struct { const char *name; int stillTicks, groanTimer; bool greeted; int groans; } cases[] = {
      {"fresh", 0, 1000, false, 1},
      {"still twice", 1, 1000, false, 1},
      {"still three times", 2, 1000, false, 0},
      {"groaned lately", 0, 99, false, 0},
      {"just long enough", 0, 100, false, 1},
      {"greeted before", 0, 1000, true, 0},
  };
  game_state = 1;
  for (auto &c : cases) {
    wt::played().clear();
    CActor *z = add(CActor::ZOMBIE, 100, 100);
    CActor *h = add(CActor::HUMAN, 100, 120);
    z->stillTicks = c.stillTicks;
    z->groanTimer = c.groanTimer;
    if (c.greeted)
      z->lastTarget = h;
    update(z);
    EXPECT_EQ(h, z->target) << c.name;
    EXPECT_EQ(c.groans, played(1)) << c.name;
    EXPECT_EQ(c.groans ? 0 : c.groanTimer + 1, z->groanTimer) << c.name;
    // The zombie has no velocity yet, so the update adds one still tick; a starting 1 still
    // passes, and lastTarget follows the find only then.
    bool stillEnough = c.stillTicks + 1 <= 2;
    EXPECT_EQ(stillEnough || c.greeted ? h : nullptr, z->lastTarget) << c.name;
    for (ISortable *s : world)
      delete s;
    world.clear();
  }
}

TEST_F(ActorTest, TakingOverThePlayer) {
  struct {
    const char *name;
    CActor::EActorType playerKind;
    int percent, dy;
    bool greetedBefore, taken, groans;
    size_t draws;
  } cases[] = {
      {"above 50, near", CActor::PLAYER, 51, 24, false, true, true, 1},   // d2 576
      {"50 is not enough", CActor::PLAYER, 50, 24, false, false, false, 1},
      {"too far", CActor::PLAYER, 99, 25, false, false, false, 1},         // d2 625
      {"no lower bound", CActor::PLAYER, 51, 5, false, true, true, 1},
      {"greeted before: no groan", CActor::PLAYER, 99, 24, true, true, false, 1},
      {"a zombie player is not taken", CActor::ZOMBIE, 99, 24, false, false, false, 0},
  };
  sound_volume = 0;  // no sample, so the only draw is the percentage
  for (auto &c : cases) {
    // With searchRange at 0 only the player check is left. The player is taken when d2 is below
    // 625, with no lower limit, and the percentage is above 50. The draw happens even when the
    // player is too far, but not for a zombie player.
    CActor *p = add(c.playerKind, 100, 100);
    CActor *z = add(CActor::ZOMBIE, 100, 100 + c.dy);
    z->searchRange = 0;  // the search finds nothing
    if (c.greetedBefore)
      z->lastTarget = p;
    wt::clear_rand_draws();
    // The draw is the percentage plus 300; the expected results follow the percentage alone.
    wt::script_rand({c.percent + 300});
    update(z);
    EXPECT_EQ(c.draws, wt::rand_draws().size()) << c.name;
    EXPECT_EQ(c.taken ? p : nullptr, z->target) << c.name;
    EXPECT_EQ(c.taken || c.greetedBefore ? p : nullptr, z->lastTarget) << c.name;
    // Without a groan the timer only rises from its starting 1000.
    EXPECT_EQ(c.groans ? 0 : 1001, z->groanTimer) << c.name << ": groaned";
    wt::clear_rand_script();
    for (ISortable *s : world)
      delete s;
    world.clear();
  }
}

TEST_F(ActorTest, AimPointCirclesTheTarget) {
  // The aim point circles the target's whole pixel, 205, 100, at a tenth of the distance, 10, one
  // lap every 32 ticks. Tick 8 gives 205, 110, and tick 4 gives 212, 107, because 10 × 0.707
  // truncates to 7. 4096, 8200, 4100 and 1 << 28 are whole laps past 0, 8, 4 and 0.
  struct { int ticks, goalX, goalY; } cases[] = {
      {0, 215, 100}, {4, 212, 107}, {8, 205, 110}, {16, 195, 100},
      {24, 205, 90}, {32, 215, 100},
      // A long game: the same points, with no overflow on the way.
      {4096, 215, 100}, {4100, 212, 107}, {8200, 205, 110}, {1 << 28, 215, 100},
  };
  for (auto &c : cases) {
    CActor *z = add(CActor::ZOMBIE, 100, 100, 5);
    CActor *h = add(CActor::HUMAN, 205.9, 100.5);  // 105 pixels: a tenth is 10.5, so 10
    z->target = h;
    game_count = c.ticks;
    update(z);
    EXPECT_EQ(c.goalX, z->goalX) << "tick " << c.ticks;
    EXPECT_EQ(c.goalY, z->goalY) << "tick " << c.ticks;
    EXPECT_EQ(h, z->target);
    if (c.ticks == 0) {
      // At tick 0 the aim point is straight to the right, so all the speed goes into vx.
      EXPECT_DOUBLE_EQ(z->speed, z->vx);
      EXPECT_DOUBLE_EQ(0.0, z->vy);
    }
    for (ISortable *s : world)
      delete s;
    world.clear();
  }

  // A target that has become a zombie is dropped after this tick's steering.
  CActor *z = add(CActor::ZOMBIE, 100, 100, 5);
  CActor *other = add(CActor::ZOMBIE, 200, 100);
  z->target = other;
  game_count = 0;
  // The zombie target is still steered at this tick, straight right at full speed, and then
  // dropped, with searchRange set to 400.
  update(z);
  EXPECT_EQ(nullptr, z->target);
  EXPECT_EQ(400, z->searchRange);
  EXPECT_DOUBLE_EQ(z->speed, z->vx);
}

TEST_F(ActorTest, WanderGoals) {
  delete map;
  map = wt::open_map(20, 15);  // goal ranges 128 across and 88 down
  struct {
    const char *name;
    CActor::EActorType kind;
    double x, y;
    int idleTicks;
    int hasGoal, goalX, goalY;
    size_t draws;
  } cases[] = {
      {"new goal", CActor::HUMAN, 100.5, 80.25, 500, 1, 195, 155, 2},
      {"truncated toward zero", CActor::HUMAN, 20.5, 60, 500, 1, -11, 135, 2},
      {"not idle long enough", CActor::HUMAN, 100.5, 80.25, 499, 0, 0, 0, 0},
      {"zombies do not wander", CActor::ZOMBIE, 100.5, 80.25, 900, 0, 0, 0, 0},
  };
  // Two draws are taken once idleTicks reaches 500, and only for non-zombies. The goals fit x - 32
  // plus the first and y - 12 plus the second, truncated toward zero: 20.5 - 32 + 0 = -11.5 gives
  // -11, and 60 - 12 + 87 = 135.
  for (auto &c : cases) {
    CActor *a = add(c.kind, c.x, c.y);
    a->idleTicks = c.idleTicks;
    a->searchRange = 0;
    wt::clear_rand_draws();
    if (c.x == 100.5)
      wt::script_rand({511, 263});  // 127 and 87 after the modulo
    else
      wt::script_rand({0, 87});
    update(a);
    EXPECT_EQ(c.draws, wt::rand_draws().size()) << c.name;
    EXPECT_EQ(c.hasGoal, a->hasGoal) << c.name;
    if (c.hasGoal) {
      EXPECT_EQ(c.goalX, a->goalX) << c.name;
      EXPECT_EQ(c.goalY, a->goalY) << c.name;
    }
    wt::clear_rand_script();
    world.remove(a);
    delete a;
  }
}

TEST_F(ActorTest, WalkingToTheGoal) {
  // The actor walks at half speed towards a far goal. The goal is reached only when both gaps are
  // under 32, and then it is dropped, idleTicks resets and the actor stops. A vx of -1 marks a
  // value left unchecked.
  struct { int goalX, goalY; int hasGoal; double vx; } cases[] = {
      {300, 100, 1, 0.5},   // half speed towards it
      {131, 68, 1, -1},     // 32 up is not within reach
      {132, 69, 1, -1},     // nor 32 across
      {131, 69, 0, 0.0},    // reached: nobody near, so it stops
      {69, 131, 0, 0.0},
  };
  for (auto &c : cases) {
    CActor *h = add(CActor::HUMAN, 100, 100);
    h->hasGoal = 1;
    h->goalX = c.goalX;
    h->goalY = c.goalY;
    h->idleTicks = 40;
    update(h);
    EXPECT_EQ(c.hasGoal, h->hasGoal) << c.goalX << "," << c.goalY;
    if (c.vx >= 0) {
      EXPECT_DOUBLE_EQ(c.vx, h->vx) << c.goalX << "," << c.goalY;
    }
    if (!c.hasGoal) {
      EXPECT_EQ(0, h->idleTicks);
      EXPECT_EQ(0.0, h->vy);
    } else {
      EXPECT_NE(0.0, h->vx);
    }
    world.remove(h);
    delete h;
  }
}

TEST_F(ActorTest, AvoidanceFactors) {
  // A steered actor's avoidance adds to its steering: a zombie after a
  // human far to the right, a human walking to a goal there; the other
  // actor then stands just below.
  enum Steer { NONE, TARGET, GOAL };
  // With no steering, a human moves off at full speed from anyone at d2 400, and a zombie moves
  // off only from zombies, at 1.1 times its speed. When steered, the push from the actor below
  // goes into vy while vx keeps the steering, 0.5 in both cases.
  struct {
    CActor::EActorType self, other;
    double vx, vy = 0.0;
    Steer steer = NONE;
  } cases[] = {
      {CActor::HUMAN, CActor::HUMAN, -1.0},
      {CActor::HUMAN, CActor::ZOMBIE, -1.0},
      {CActor::HUMAN, CActor::PLAYER, -1.0},
      {CActor::ZOMBIE, CActor::ZOMBIE, -0.55},  // 1.1 x the level-3 speed 0.5
      {CActor::ZOMBIE, CActor::HUMAN, 0.0},
      {CActor::ZOMBIE, CActor::PLAYER, 0.0},
      {CActor::ZOMBIE, CActor::ZOMBIE, 0.5, -0.55, TARGET},
      {CActor::HUMAN, CActor::HUMAN, 0.5, -1.0, GOAL},
  };
  for (auto &c : cases) {
    CActor *a = add(c.self, 100, 100, 3);
    a->searchRange = 0;
    game_count = 0;
    if (c.steer == NONE) {
      add(c.other, 120, 100);  // d2 400, straight to the right
    } else {
      add(c.other, 100, 120);  // d2 400, straight down
      if (c.steer == TARGET) {
        a->target = add(CActor::HUMAN, 205.9, 100.5);  // aimed at straight to the right
      } else {
        a->hasGoal = 1;
        a->goalX = 300;
        a->goalY = 100;
      }
    }
    update(a);
    EXPECT_NEAR(c.vx, a->vx, 1e-9) << c.self << " from " << c.other << " steered " << c.steer;
    EXPECT_NEAR(c.vy, a->vy, 1e-9) << c.self << " from " << c.other << " steered " << c.steer;
    for (ISortable *s : world)
      delete s;
    world.clear();
  }
}

TEST_F(ActorTest, AvoidanceDistanceAndTies) {
  // Avoidance needs a squared distance under 1000, built from whole-pixel gaps: 30² + 10² = 1000
  // is ignored. From 100.5 the gap truncates to 29, which gives 941.
  struct { double x; int ox, oy; bool avoided; } distances[] = {
      {100, 130, 110, false},   // d2 1000
      {100.5, 130, 110, true},  // int(130 - 100.5) = 29: d2 941
      {100, 131, 106, true},    // d2 997
  };
  for (auto &d : distances) {
    CActor *h = add(CActor::HUMAN, d.x, 100);
    add(CActor::HUMAN, d.ox, d.oy);
    update(h);
    EXPECT_EQ(d.avoided, h->vx != 0.0) << d.x << " vs " << d.ox << "," << d.oy;
    for (ISortable *s : world)
      delete s;
    world.clear();
  }

  // The bearing starts from the exact position: a little above means a push down.
  CActor *h = add(CActor::HUMAN, 100.5, 100.75);
  add(CActor::HUMAN, 120, 100);
  // The whole positions are level at 100, yet the exact 100.75 lies below the other, so vy turns
  // positive.
  update(h);
  EXPECT_GT(h->vy, 0.0);
  for (ISortable *s : world)
    delete s;
  world.clear();

  // Of two at the same distance the first in the list counts.
  struct { CActor::EActorType first, second; double vx; } ties[] = {
      {CActor::ZOMBIE, CActor::HUMAN, -0.55},
      {CActor::HUMAN, CActor::ZOMBIE, 0.0},
  };
  // Both others are at d2 400 and only the first one added decides: a zombie first gives the 0.55
  // push away, a human first gives none.
  for (auto &t : ties) {
    CActor *z = add(CActor::ZOMBIE, 100, 100, 3);
    add(t.first, 120, 100);
    add(t.second, 100, 120);
    z->searchRange = 0;
    update(z);
    EXPECT_NEAR(t.vx, z->vx, 1e-9) << t.first;
    for (ISortable *s : world)
      delete s;
    world.clear();
  }
}

TEST_F(ActorTest, BrainDrops) {
  // A drop needs brains, an expired throwDelay and a zombie as the nearest actor. It takes one
  // brain, sets throwDelay to 100, and returns 1 at spawn levels 1 and 7 and 2 at 8 and 11; 0
  // means no drop.
  struct { int spawnLevel, brains, throwDelay; int result, brainsAfter, throwDelayAfter; } cases[] = {
      {7, 1, 0, 1, 0, 100},
      {8, 1, 0, 2, 0, 100},
      {1, 3, 0, 1, 2, 100},
      {11, 2, 0, 2, 1, 100},
      {7, 0, 0, 0, 0, 0},
      {7, 1, 1, 1, 0, 100},  // the delay runs out at the start of the update
      {7, 1, 2, 0, 1, 1},
  };
  level = 11;  // the game's level plays no part
  for (auto &c : cases) {
    CActor *h = add(CActor::HUMAN, 100, 100, c.spawnLevel);
    add(CActor::ZOMBIE, 120, 100);
    h->brains = c.brains;
    h->throwDelay = c.throwDelay;
    EXPECT_EQ(c.result, update(h)) << "level " << c.spawnLevel;
    EXPECT_EQ(c.brainsAfter, h->brains);
    EXPECT_EQ(c.throwDelayAfter, h->throwDelay);
    for (ISortable *s : world)
      delete s;
    world.clear();
  }

  // A nearer human hides the zombie.
  CActor *h = add(CActor::HUMAN, 100, 100, 3);
  // The zombie at d2 400 is farther away than the human at d2 225, so nothing is dropped.
  add(CActor::ZOMBIE, 120, 100);
  add(CActor::HUMAN, 100, 115);
  h->brains = 1;
  EXPECT_EQ(0, update(h));
  EXPECT_EQ(1, h->brains);

  // The player never drops, never avoids.
  CActor *p = add(CActor::PLAYER, 300, 200);
  // The player neither drops its brain nor moves away from the zombie, so vx stays 0.
  add(CActor::ZOMBIE, 320, 200);
  p->brains = 1;
  EXPECT_EQ(0, update(p));
  EXPECT_EQ(0.0, p->vx);
}

TEST_F(ActorTest, PushBackAfter2000WallHits) {
  // Once the count passes 2000, the actor is pushed 1.3 left and 0.375 up from where it moved. In
  // the last case 65 - 1.3 = 63.7 lands in the tile at column 3, pixels 48 to 63, so the actor
  // goes back to 65, 36, undoing the vertical move as well.
  struct { const char *name; std::vector<std::string> picture; int hitsBefore; double x, y; } cases[] = {
      {"below the limit", kWallAt5x2, 1999, 65, 36.25},
      {"past the limit", kWallAt5x2, 2000, 65 - 1.3, 36.25 - 0.375},
      {"far past it", kWallAt5x2, 5000, 65 - 1.3, 36.25 - 0.375},
      {"pushed into a wall: back to the start",
       {"##########",
        "#........#",
        "#..#.#...#",
        "#........#",
        "#........#",
        "##########"},
       5000, 65, 36},
  };
  for (auto &c : cases) {
    use_map(c.picture);
    CActor *h = add(CActor::HUMAN, 65, 36);
    h->vx = 1;  // last update's velocity, into the wall on the right
    h->vy = 0.25;
    h->wallHits = c.hitsBefore;
    update(h);
    // One probe hit this update; the vertical move stays within pixel row 36.
    EXPECT_EQ(c.hitsBefore + 1, h->wallHits) << c.name;
    EXPECT_DOUBLE_EQ(c.x, h->x) << c.name;
    EXPECT_DOUBLE_EQ(c.y, h->y) << c.name;
    world.remove(h);
    delete h;
  }
}

TEST_F(ActorTest, CollideAndIsStuck) {
  // Contact needs the actors within about 18 across and 10 down. The pairs test each edge from
  // both sides, and the 17.5 and 9.5 pairs show that the exact positions decide, not only the gap.
  struct { double ax, ay, bx, by; int touch; } pairs[] = {
      {17.5, 0, 0, 0, 0},  {0, 0, 17.5, 0, 1},  {0, 0, 18, 0, 0},
      {0, 0, -17, 0, 1},   {0, 0, -17.5, 0, 1}, {0, 0, -18, 0, 0},
      {0, 0, 0, 9, 1},     {0, 0, 0, 9.9, 1},   {0, 0, 0, 10, 0},
      {0, 0, 0, -9, 1},    {0, 0, 0, -10, 0},   {0, 9.5, 0, 0, 0},
      {0, 0, 17, 9, 1},    {0, 0, 17, 10, 0},
  };
  for (auto &p : pairs) {
    CActor a(CActor::HUMAN, 0, 1), b(CActor::HUMAN, 0, 1);
    a.x = p.ax; a.y = p.ay; b.x = p.bx; b.y = p.by;
    EXPECT_EQ(p.touch, a.collide(&b)) << p.ax << "," << p.ay << " vs " << p.bx << "," << p.by;
  }

  CMap *m = wt::open_map(20, 15);
  // The map is 320 by 240 pixels inside a 16-pixel border. The spots fit a foot box from the
  // whole-pixel position to 15 right and 7 down, so 288 and 216 are the last clear x and y.
  // Off-map spots count as stuck.
  struct { double x, y; int stuck; } spots[] = {
      {0, 0, 1}, {16, 16, 0}, {288, 16, 0}, {289, 16, 1}, {16, 216, 0},
      {16, 217, 1}, {15.9, 16, 1}, {16.9, 216.9, 0}, {400, 16, 1}, {16, -30, 1},
  };
  for (auto &s : spots) {
    CActor a(CActor::HUMAN, 0, 1);
    EXPECT_EQ(1, a.isStuck(m));  // a new actor stands in the border wall
    a.x = s.x;
    a.y = s.y;
    EXPECT_EQ(s.stuck, a.isStuck(m)) << s.x << "," << s.y;
  }
  delete m;

  // Each corner of the foot box on its own.
  use_map(kWallAt5x2);
  // Each spot puts one corner of the foot box on a corner pixel of the tile, 80 to 95 by 32 to 47;
  // one pixel diagonally outward clears it.
  struct { double x, y; } corners[] = {{95, 47}, {65, 47}, {95, 25}, {65, 25}};
  for (auto &c : corners) {
    CActor a(CActor::HUMAN, 0, 1);
    a.x = c.x;
    a.y = c.y;
    EXPECT_EQ(1, a.isStuck(map)) << c.x << "," << c.y;
    a.x += c.x == 95 ? 1 : -1;
    a.y += c.y == 47 ? 1 : -1;
    EXPECT_EQ(0, a.isStuck(map)) << c.x << "," << c.y << " moved off";
  }
}

TEST_F(ActorTest, MapRowComesFromThePositionBeforeTheMove) {
  // The rows fit whole y + 7 divided by 16: 8 + 7 = 15 gives row 0, and 9 + 7 = 16 gives row 1.
  // Moving down from 8.5 reaches 10 yet keeps row 0.
  struct { double y; int command; int row; } cases[] = {
      {8, 0, 0}, {8.9, 0, 0}, {9, 0, 1}, {8.5, CActor::DOWN, 0}, {24.9, 0, 1}, {25, 0, 2},
  };
  for (auto &c : cases) {
    CActor *p = add(CActor::PLAYER, 100, c.y);
    p->setCommand(CActor::EActorCommand(c.command));
    update(p);
    EXPECT_EQ(c.row, p->getMapRow()) << c.y;
    world.remove(p);
    delete p;
  }
}

// Checks both conversions against int() on every value, then WholeRange::holds against the same
// truncation for each pair of bounds.
TEST(WholePixels, TheHighWordTruncatesAndBoundsAsAConversionToInt) {
  // Every double whose int() is defined: zeros, denormals, a hair either
  // side of whole numbers and of the powers of two where the high word
  // stops holding the whole part, halves, negatives, random fractions.
  std::vector<double> values = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 0.5, -0.5,
                                0.9999999999999999, -0.9999999999999999, 2147483647.0,
                                -2147483648.0, 2147483646.75, -2147483647.75};
  for (double w : {1.0, 2.0, 3.0, 15.0, 16.0, 17.0, 100.0, 1000.0, 1048576.0, 2097152.0,
                   4194304.0, 1e9}) {
    for (double v : {w, std::nextafter(w, 0.0), std::nextafter(w, 2 * w), w + 0.5, w - 0.5})
      values.insert(values.end(), {v, -v});
  }
  // With a fixed seed the values are the same on every run. Each numerator is within ±2,000,000
  // and each divisor runs from 1 to 1024, and the scaled copies reach at most 1,024,000,000, so
  // int() stays defined.
  unsigned seed = 99;
  for (int k = 0; k < 20000; k++) {
    seed = seed * 1103515245u + 12345u;
    const double v = double(int(seed >> 4) % 4000000 - 2000000) / double(1 + (seed & 1023));
    values.insert(values.end(), {v, std::ldexp(v, int(seed >> 24) % 10)});
  }
  for (double v : values) {
    ASSERT_EQ(int(v), whole_from_high_word(v)) << v;
    ASSERT_EQ(int(v), whole(v)) << v;
  }
  // Ranges by the high word where they start at 1 or more, else by whole():
  // each bound a hair either side, ranges at 1 and near 2^21, empty ones.
  const int bounds[][2] = {{1, 1},    {1, 50},   {2, 3},         {35, 103},    {100, 99},
                           {0, 40},   {-34, 34}, {-5, -1},       {1000, 1068}, {2097100, 2097151},
                           {2097100, 2097152},   {1048575, 1048577}, {7, 2097151}};
  for (auto &b : bounds) {
    const WholeRange range(b[0], b[1]);
    std::vector<double> near = values;
    // Adds each bound and the integers just outside it, each a hair either way, negated and at the
    // halves.
    for (int e : {b[0], b[1], b[1] + 1, b[0] - 1})
      near.insert(near.end(), {double(e), std::nextafter(double(e), -HUGE_VAL),
                               std::nextafter(double(e), HUGE_VAL), -double(e), e + 0.5, e - 0.5});
    for (double v : near)
      ASSERT_EQ(b[0] <= int(v) && int(v) <= b[1], range.holds(v))
          << v << " in " << b[0] << ".." << b[1];
  }
}

TEST_F(ActorTest, DepthOrderIsStableOnTheTruncatedY) {
  std::list<ISortable *> list;
  // Truncated, these are 10, 10, 5, 11, 0 and 0. std::list::sort is stable, so 0.7 stays before
  // -0.5 and 10.9 before 10.1.
  double ys[] = {10.9, 10.1, 5.0, 11.0, 0.7, -0.5};
  for (double y : ys) {
    CActor *a = new CActor(CActor::HUMAN, 0, 1);
    a->y = y;
    list.push_back(a);
  }
  list.sort(ByYPos());
  std::vector<double> order;
  for (ISortable *s : list) {
    order.push_back(s->y);
    delete s;
  }
  EXPECT_EQ((std::vector<double>{0.7, -0.5, 5.0, 10.9, 10.1, 11.0}), order);
}

TEST_F(ActorTest, Render) {
  BITMAP *target = create_bitmap(100, 100);
  clear_to_color(target, 9);
  CActor a(CActor::HUMAN, 0, 1);
  // With the view at 10, 20, the actor's spot on screen is 40, 40: int(50.9) - 10 and int(60.7) -
  // 20.
  a.x = 50.9;
  a.y = 60.7;
  a.render(target, 10, 20);  // no sheet: nothing, not even the shadow
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++)
      ASSERT_EQ(9, getpixel(target, x, y));

  a.setFrames(wt::gfx_bitmap(9));
  a.direction = 3;
  a.animFrame = 2;
  a.render(target, 10, 20);
  const int sx = 40, sy = 40;
  // The body fills sx to sx + 15 across and sy - 24 to sy - 1 down. The shadow in colour 150
  // covers rows sy + 3 to sy + 6 and is widest on the middle two.
  struct { int x, y, colour; } pixels[] = {
      {sx, sy - 24, wt::SPRITE_COLOUR + 14},      // body: frame 3 x 4 + 2
      {sx + 15, sy - 1, wt::SPRITE_COLOUR + 14},
      {sx, sy - 25, 9}, {sx + 16, sy - 1, 9},
      {sx + 3, sy + 3, 150}, {sx + 13, sy + 3, 150}, {sx + 2, sy + 3, 9},
      {sx + 2, sy + 4, 150}, {sx + 14, sy + 4, 150}, {sx + 15, sy + 4, 9},
      {sx + 2, sy + 5, 150}, {sx + 14, sy + 5, 150},
      {sx + 3, sy + 6, 150}, {sx + 13, sy + 6, 150}, {sx + 14, sy + 6, 9},
      {sx + 8, sy + 7, 9}, {sx + 8, sy + 2, 9},
  };
  for (auto &p : pixels)
    EXPECT_EQ(p.colour, getpixel(target, p.x, p.y)) << p.x - sx << "," << p.y - sy;
  destroy_bitmap(target);
}

}  // namespace
