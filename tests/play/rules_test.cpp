// The rules of play, on a world built in memory: cures, packs, the time
// score, the ends of a level and of a game, the music fade, the high-score
// offer.
#include <gtest/gtest.h>

#include <cstring>

#include "support.h"

namespace {

class PlayRules : public ::testing::Test {
protected:
  void SetUp() override {
    reset_play();
    make_world();
  }
  void TearDown() override { clean_up_game(); }

  // Makes an actor a zombie as the rules expect one, by setting its type, its infection flag and
  // its frames; the player takes sheet 17 and any other actor sheet 16, and a cured player goes
  // back to sheet 12.
  static void zombify(CActor *a) {
    a->type = CActor::ZOMBIE;
    a->infected = 1;
    a->setFrames(sheet(a == player ? 17 : 16));
  }
};

TEST_F(PlayRules, BrainTouchingTwoZombiesCuresTheFirstOnly) {
  CActor *first = add_actor(CActor::ZOMBIE, 200, 150);
  CActor *second = add_actor(CActor::ZOMBIE, 210, 150);
  add_item(CItem::BRAIN, 205, 150);

  update_game();

  // Only the first zombie in actor order is cured, and the brain is gone after that cure; the 100
  // is 100 times level 1, as level 4 gives 400 below.
  EXPECT_EQ(first->cured, 1);
  EXPECT_EQ(second->cured, 0);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(score, 100);
}

TEST_F(PlayRules, ZombieTouchedByTwoBrainsIsCuredOnceAndTheOtherFliesOn) {
  CActor *z = add_actor(CActor::ZOMBIE, 200, 150);
  add_item(CItem::BRAIN, 200, 150);
  add_item(CItem::BRAIN, 202, 150);

  update_game();

  EXPECT_EQ(z->cured, 1);
  EXPECT_EQ(score, 100);
  // The second brain is not spent on the zombie that is already cured, so it stays in play and the
  // cure sample plays only once.
  EXPECT_EQ(count_items(CItem::BRAIN), 1);
  EXPECT_EQ(rec.count("sound 7 200 150"), 1);
}

TEST_F(PlayRules, LastZombieCuredCompletesTheLevelNextStepWithItsSampleAfter) {
  add_actor(CActor::ZOMBIE, 200, 150);
  add_item(CItem::BRAIN, 200, 150);

  update_game();  // the cure: still counted as a zombie
  EXPECT_EQ(zombie_count, 1);
  EXPECT_EQ(level_complete, 0);

  update_game();  // now a human
  EXPECT_EQ(zombie_count, 0);
  EXPECT_EQ(level_complete, 1);
  // The completed level's sample waits a step: it plays as the counter moves from 1 to 2.
  EXPECT_EQ(rec.count("sound 5 100 100"), 0);

  update_game();
  EXPECT_EQ(rec.count("sound 5 100 100"), 1);
  EXPECT_EQ(level_complete, 2);
  EXPECT_EQ(bonus, 24);
}

TEST_F(PlayRules, ZombifiedPlayerIsCuredScoresAndLeavesNoPack) {
  level = 4;
  zombify(player);
  add_item(CItem::BRAIN, 100, 100);
  rnd.queued = {99};  // would leave a pack for any other actor
  long draws = rnd.draws;

  update_game();
  EXPECT_EQ(score, 400);
  // The pack chance is still drawn for the player, one draw, but no pack follows even from 99.
  EXPECT_EQ(rnd.draws - draws, 1);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(player->type, CActor::ZOMBIE);
  EXPECT_EQ(game_over, 0);

  // The cure shows on the next step: the player is PLAYER again with its own sheet, and game_over
  // stayed 0 in between.
  update_game();
  EXPECT_EQ(player->type, CActor::PLAYER);
  EXPECT_EQ(player->frames, sheet(12));
}

// The pack chance, (9 + 5L) in 100 from level 4 on. The player is a zombie
// too, so that nothing but the cure draws a number in the step.
TEST_F(PlayRules, PackChanceDrawsBeforeThePlayerTest) {
  // At level 4 the chance is 29 in 100, so 71 leaves a pack and 70 does not; at level 11 it is 64
  // in 100, so 35 misses; at level 3 nothing is drawn.
  struct Case {
    int level;
    bool cure_player;
    int drawn;
    long draws;  // the chance's, then a pack's direction
    int packs;
  } cases[] = {
      {3, false, 99, 0, 0},  {4, false, 71, 2, 1}, {4, false, 70, 1, 0},
      {4, true, 99, 1, 0},   {11, false, 35, 1, 0}, {11, false, 136, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << " player " << c.cure_player
                                      << " drawn " << c.drawn);
    reset_play();
    make_world();
    level = c.level;
    zombify(player);
    CActor *z = add_actor(CActor::ZOMBIE, 200, 150);
    // Curing the player also draws the chance, one draw with 99, yet it leaves no pack, so the
    // draw comes before the player is told apart.
    CActor *cured = c.cure_player ? player : z;
    add_item(CItem::BRAIN, cured->x, cured->y);
    rnd.queued = {c.drawn};
    long before = rnd.draws;

    update_game();

    EXPECT_EQ(cured->cured, 1);
    EXPECT_EQ(rnd.draws - before, c.draws);
    EXPECT_EQ(count_items(CItem::BRAIN_PACK), c.packs);
  }
}

TEST_F(PlayRules, SuperBrainTouchingThePlayerFliesOn) {
  add_item(CItem::SUPER_BRAIN, 100, 100);
  update_game();
  EXPECT_EQ(count_items(CItem::SUPER_BRAIN), 1);
  EXPECT_EQ(score, 0);
  EXPECT_TRUE(rec.sounds().empty());
}

TEST_F(PlayRules, SuperBrainArmsAHumanAndBurstsOnAZombie) {
  CActor *h = add_actor(CActor::HUMAN, 200, 60);
  add_item(CItem::SUPER_BRAIN, 200, 60);
  CActor *z = add_actor(CActor::ZOMBIE, 200, 180);
  add_item(CItem::SUPER_BRAIN, 200, 180);

  update_game();

  EXPECT_EQ(h->brains, 2);
  EXPECT_EQ(z->cured, 1);
  EXPECT_EQ(count_items(CItem::SUPER_BRAIN), 0);
  EXPECT_EQ(count_items(CItem::BRAIN), 4);  // one from the human, three from the burst
  EXPECT_EQ(score, 100);
}

TEST_F(PlayRules, PacksAreCollectedByThePlayerOnlyUpTo99) {
  struct Case {
    int before, after;
  } cases[] = {{0, 2}, {97, 99}, {98, 99}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before);
    reset_play();
    make_world();
    add_actor(CActor::HUMAN, 200, 150);
    add_item(CItem::BRAIN_PACK, 200, 150);
    add_item(CItem::BRAIN_PACK, 100, 100);
    brain_level = c.before;

    update_game();

    // Each pack the player takes adds 2, capped at 99: 0 gives 2, and 97 and 98 both give 99.
    EXPECT_EQ(brain_level, c.after);
    EXPECT_EQ(count_items(CItem::BRAIN_PACK), 1);  // the human's stays
    EXPECT_EQ(rec.count("sound 7 100 100"), 1);
  }
}

TEST_F(PlayRules, GameIsLostOnlyWithNoBrainInPlay) {
  // A pack does not keep the game going. A brain or super brain lying anywhere does, and so does a
  // brain spent on the last zombie's cure in that same step.
  enum Lying { NOTHING, PACK, BRAIN, SUPER_BRAIN, LAST_BRAIN_CURES };
  struct Case {
    Lying lying;
    int game_over;
  } cases[] = {{NOTHING, 1}, {PACK, 1}, {BRAIN, 0}, {SUPER_BRAIN, 0}, {LAST_BRAIN_CURES, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lying);
    reset_play();
    make_world();
    zombify(player);
    add_actor(CActor::ZOMBIE, 200, 150);
    switch (c.lying) {
      case PACK: add_item(CItem::BRAIN_PACK, 250, 40); break;
      case BRAIN: add_item(CItem::BRAIN, 250, 40); break;
      case SUPER_BRAIN: add_item(CItem::SUPER_BRAIN, 250, 40); break;
      case LAST_BRAIN_CURES: add_item(CItem::BRAIN, 200, 150); break;
      default: break;
    }

    update_game();
    EXPECT_EQ(game_over, c.game_over);
    if (c.game_over) {
      // As with a completed level, the loss sample plays one step later, as the counter goes to 2.
      EXPECT_EQ(rec.count("sound 3 100 100"), 0);
      update_game();
      EXPECT_EQ(rec.count("sound 3 100 100"), 1);
      EXPECT_EQ(game_over, 2);
    }
  }
}

TEST_F(PlayRules, TimeScoreEvery51StepsAndUnpaidWhileAZombie) {
  level = 3;
  add_actor(CActor::ZOMBIE, 250, 180);  // keeps the level going
  // 50 steps pay nothing; the 51st pays the level, 3, and resets tick_count.
  for (int i = 0; i < 50; i++)
    update_game();
  EXPECT_EQ(score, 0);
  update_game();
  EXPECT_EQ(score, 3);
  EXPECT_EQ(tick_count, 0);

  // A zombie earns nothing; a brain lying far off keeps the game going.
  zombify(player);
  add_item(CItem::BRAIN, 250, 40);
  for (int i = 0; i < 60; i++)
    update_game();
  EXPECT_EQ(score, 3);
  // While the player is a zombie, tick_count runs on past 51 without paying or resetting.
  EXPECT_EQ(tick_count, 60);

  // Clearing the infection and marking the cure is enough to be paid, though the type is still
  // ZOMBIE; the overdue count pays on the next step.
  player->infected = 0;
  player->cured = 1;
  update_game();
  EXPECT_EQ(score, 6);
  EXPECT_EQ(tick_count, 0);
}

TEST_F(PlayRules, MusicFadesByFiveThousandthsPerStepToTheStop) {
  struct Case {
    bool lost;
    double volume;
    int stop_at;  // the counter in the step the music stops
  } cases[] = {{false, 0.5, 100}, {true, 1.0, 200}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.volume);
    reset_play();
    make_world();
    music_vol = c.volume;
    (c.lost ? game_over : level_complete) = 1;
    int &counter = c.lost ? game_over : level_complete;

    while (rec.count("stop_music") == 0 && counter < 1000)
      update_game();

    EXPECT_EQ(counter, c.stop_at);
    // At 0.5, 98 volumes fall by 0.005 from 0.49 to 0.005 and the stop comes at 100; at 1.0, 198
    // volumes reach 0.005 and the stop comes at 200.
    ASSERT_EQ(int(rec.music_volumes.size()), c.stop_at - 2);
    EXPECT_NEAR(rec.music_volumes.front(), c.volume - 0.01, 1e-9);
    for (size_t i = 1; i < rec.music_volumes.size(); i++)
      EXPECT_NEAR(rec.music_volumes[i - 1] - rec.music_volumes[i], 0.005, 1e-9);
    EXPECT_GT(rec.music_volumes.back(), 0.0);
  }
}

TEST_F(PlayRules, EndedGameIsOfferedToTheTableUnlessACheatTookEffect) {
  struct Case {
    int score;
    int cheat;
    int state;
    bool entered;
  } cases[] = {{20000, 0, 11, true}, {20000, 1, 10, false}, {10000, 0, 10, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.score << " cheat " << c.cheat);
    reset_play();
    make_world();
    score = c.score;
    level = 3;
    i_am_a_cheat = c.cheat;
    game_over = 60;
    hold_button(BUTTON_A);
    // A fill other than black lets the hook below see which rows were cleared to 0 for the entry
    // band.
    clear_to_color(swap_screen, 9);  // the last frame of play
    bool band_cleared = false;
    // Runs when the name is asked for, and records whether column 0 was then black from row 91 to
    // row 149.
    rec.on_get_string = [&] { band_cleared = rows_of(swap_screen, 0, 0) == std::make_pair(91, 149); };

    update_game();

    EXPECT_EQ(game_state, c.state);
    EXPECT_EQ(player, nullptr);
    EXPECT_EQ(rec.count("get_string"), c.entered ? 1 : 0);
    EXPECT_EQ(rec.count("sound 4 0 0"), c.entered ? 1 : 0);
    EXPECT_GE(rec.count("stop_music"), 1);
    bool in_table = false;
    for (int i = 0; i < 5; i++)
      in_table |= strcmp(hiscores[i].name, "ZED") == 0 && hiscores[i].score == 20000u &&
                  hiscores[i].level == 3u;
    // A score of 20000 goes into the table under ZED with level 3; with the cheat, or with a score
    // of 10000, no such entry appears.
    EXPECT_EQ(in_table, c.entered);
    if (c.entered) {
      EXPECT_TRUE(band_cleared);
      EXPECT_EQ(rec.get_string_args, (std::vector<int>{16, 0, 120, -1}));
    }
    PALETTE pal;
    get_palette(pal);
    EXPECT_EQ(pal[63].r + pal[63].g + pal[63].b, 0) << "faded out";
  }
}

}  // namespace
