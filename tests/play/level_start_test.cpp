// The start of a level: the settling step, the first frame, the level's
// palette, the banner, the start sample, the music and the dropped ticks.
#include <gtest/gtest.h>

#include <algorithm>

#include "level.h"
#include "mainloop.h"
#include "support.h"

// The title's PLAY, as the main loop meets it: a new game and its first level.
void update_title() {
  score = 0;
  // new_level moves level on by one before building, so starting from 0 gives level 1, as
  // LogSectionAndMusicByVolume checks.
  level = 0;
  new_level();
  game_state = 2;
}

namespace {

class LevelStart : public ::testing::Test {
protected:
  void SetUp() override {
    reset_play();
    make_world();
    add_actor(CActor::ZOMBIE, 250, 180);
  }
  void TearDown() override { clean_up_game(); }
};

TEST_F(LevelStart, PaletteLiesTowardsTheNightByLevel) {
  const RGB *day = (RGB *)gfx[0].dat, *night = (RGB *)gfx[4].dat;
  // Each level past the first moves the fade 9 steps toward the night palette, held at 64, the end
  // of fade_interpolate's range: level 8 gives 63, and level 9 would give 72 but stays at 64.
  struct Case {
    int level, position;
  } cases[] = {{1, 0}, {2, 9}, {7, 54}, {8, 63}, {9, 64}, {10, 64}, {11, 64}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    reset_play();
    make_world();
    add_actor(CActor::ZOMBIE, 250, 180);
    // Set after make_world so that start_level reads this level as it stands: level 1 gives
    // position 0.
    level = c.level;

    start_level();

    PALETTE got, want;
    get_palette(got);
    fade_interpolate(day, night, want, c.position, 0, 255);
    bool same = true;
    for (int i = 0; i < PAL_SIZE; i++)
      same &= got[i].r == want[i].r && got[i].g == want[i].g && got[i].b == want[i].b;
    EXPECT_TRUE(same);
  }
}

TEST_F(LevelStart, FirstFrameAfterOneStepThenBannerSampleAndMusic) {
  // Every slot is set to 7 so that the check below shows start_level clearing each one to 0.
  for (int &g : sound_box)
    g = 7;
  cycle_count = 12;

  start_level();

  // A player at y 100 gets row (100 + 7) / 16 = 6.
  EXPECT_EQ(player->mapRow, 6) << "the play step settled the world";
  EXPECT_EQ(rows_of(screen, 319, DARK), std::make_pair(-1, -1)) << "no banner on the first frame";
  EXPECT_EQ(show_level_name, 200);
  for (int g : sound_box)
    EXPECT_EQ(g, 0);
  ASSERT_FALSE(rec.sounds().empty());
  EXPECT_EQ(rec.sounds().back(), "sound 1 100 100");
  EXPECT_EQ(cycle_count, 0);

  draw_game();
  EXPECT_EQ(rows_of(swap_screen, 319, DARK), std::make_pair(90, 150));
}

TEST_F(LevelStart, LogSectionAndMusicByVolume) {
  struct Case {
    double volume;
    std::vector<std::string> tail;
  } cases[] = {
      {0.0, {"log   creating humans", "log   starting game play"}},
      {0.5, {"log   starting game play", "log   starting music", "play_music 0 0", "log     ok"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.volume);
    reset_play();
    level = 0;
    music_vol = c.volume;

    new_level();

    // Only log lines and music calls are kept, and only their tail is compared, since the lines
    // before it depend on how the level is built.
    std::vector<std::string> calls;
    for (const std::string &e : rec.events)
      if (e.rfind("log ", 0) == 0 || e.rfind("play_music", 0) == 0)
        calls.push_back(e);
    ASSERT_GE(calls.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - c.tail.size(), calls.end()), c.tail);
    EXPECT_EQ(level, 1);
  }
}

TEST_F(LevelStart, NextPlayStepRunsAtTheSecondTick) {
  reset_play();
  game_state = 1;
  loop_flags flags;
  begin_loop(flags);

  cycle_count = 1;
  loop_pass(flags);  // the title's step builds level 1
  ASSERT_EQ(game_state, 2);
  // -1 leaves one tick owed: the next tick brings the count only to 0 and the pass runs no step,
  // so the play step comes with the second tick.
  EXPECT_EQ(cycle_count, -1);
  EXPECT_EQ(show_level_name, 200);

  cycle_count++;
  loop_pass(flags);  // absorbed
  EXPECT_EQ(show_level_name, 200);

  cycle_count++;
  loop_pass(flags);
  EXPECT_EQ(show_level_name, 199);
}

}  // namespace
