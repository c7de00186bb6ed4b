// Sound effects: volume, pan, pitch and the repeat guards.
#include <gtest/gtest.h>

#include "CActor.h"
#include "game.h"
#include "world_support.h"

namespace {

// The listener sits at (500.7, 300.2), and the sound cases measure offsets from 500 and 300.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wt::reset_world();
    listener = new CActor(CActor::PLAYER, 1, 1);
    listener->x = 500.7;  // truncated to 500
    listener->y = 300.2;  // truncated to 300
    // Draws made while building the actor are dropped, so each test counts only what play_sound
    // draws.
    wt::clear_rand_draws();
  }
  void TearDown() override {
    // The player global is cleared before the actor is deleted, so it never points at a freed
    // actor.
    player = nullptr;
    delete listener;
  }
  CActor *listener;
};

TEST_F(SoundTest, VolumeAndPanFromThePlayersPosition) {
  // With d = dx² + dy², volume is soundVolume * (64000 - d) / 64000, truncated. Pan is 127 + 0.64
  // * dx, truncated toward zero and limited to 0 to 255. Example: (120, 40) gives d = 16000,
  // volume 150 * 48000 / 64000 = 112.5, so 112, and pan 127 + 76.8, so 203.
  struct { int soundVolume, dx, dy, volume, pan; } cases[] = {
      {150, 0, 0, 150, 127},
      {150, 80, 240, 0, 178},      // d = 64000 exactly: heard at volume 0
      {250, 160, 80, 125, 229},    // d = 32000
      {150, 120, 40, 112, 203},    // d = 16000: 112.5 rounded down
      {150, 200, 0, 56, 255},
      {150, 250, 0, 3, 255},       // limited to 255
      {150, 100, 0, 126, 191},
      {150, -100, 0, 126, 63},
      {150, -199, 0, 57, 0},       // 127 - 127.36 truncates to 0
      {150, -250, 0, 3, 0},        // limited to 0
      {150, -1, 0, 149, 127},      // -0.64 truncates toward zero
      {25, 10, 10, 24, 133},
  };
  player = listener;
  game_state = 2;
  for (auto &c : cases) {
    wt::played().clear();
    // The previous case left the guard at 30, and in play (state 2) that would block this one.
    sound_box[2] = 0;
    sound_volume = c.soundVolume;
    wt::script_rand({1234});
    play_sound(2, 500 + c.dx, 300 + c.dy);
    ASSERT_EQ(1u, wt::played().size()) << c.dx << "," << c.dy;
    EXPECT_EQ(wt::sfx_sample(2), wt::played()[0].sample);
    EXPECT_EQ(c.volume, wt::played()[0].volume) << c.dx << "," << c.dy;
    EXPECT_EQ(c.pan, wt::played()[0].pan) << c.dx << "," << c.dy;
    EXPECT_EQ(934, wt::played()[0].freq);  // 900 + 1234 % 200, the sample's rate 1000
    EXPECT_EQ(30, sound_box[2]);
  }
}

TEST_F(SoundTest, NoPlayerPlaysAtFullVolumeInTheMiddle) {
  wt::script_rand({199});
  // Without a player the position is ignored: full sound_volume, pan 128, frequency 900 + 199 from
  // the one draw.
  play_sound(7, 5000, -5000);
  ASSERT_EQ(1u, wt::played().size());
  EXPECT_EQ(wt::sfx_sample(7), wt::played()[0].sample);
  EXPECT_EQ(150, wt::played()[0].volume);
  EXPECT_EQ(128, wt::played()[0].pan);
  EXPECT_EQ(1099, wt::played()[0].freq);
  EXPECT_EQ(1u, wt::rand_draws().size());
}

TEST_F(SoundTest, GuardsAndEarlyReturns) {
  struct {
    const char *name;
    bool withPlayer;
    int state, soundVolume, guard, dx;
    bool plays;
    int guardAfter;
  } cases[] = {
      {"silent setting", true, 2, 0, 0, 0, false, 0},
      {"silent setting, no player", false, 1, 0, 5, 0, false, 5},
      {"guarded in play", true, 2, 150, 1, 0, false, 1},
      {"guard ignored outside play", true, 1, 150, 60, 0, true, 90},
      {"guard ignored, no player", false, 10, 150, 30, 0, true, 60},
      {"too far away still raises the guard", true, 2, 150, 0, 253, false, 30},
      {"farthest heard", true, 2, 150, 0, 252, true, 30},
  };
  for (auto &c : cases) {
    wt::played().clear();
    wt::clear_rand_draws();
    player = c.withPlayer ? listener : nullptr;
    game_state = c.state;
    sound_volume = c.soundVolume;
    sound_box[5] = c.guard;
    play_sound(5, 500 + c.dx, 300);
    EXPECT_EQ(c.plays ? 1u : 0u, wt::played().size()) << c.name;
    EXPECT_EQ(c.plays ? 1u : 0u, wt::rand_draws().size()) << c.name;
    EXPECT_EQ(c.guardAfter, sound_box[5]) << c.name;
  }
}

TEST_F(SoundTest, SilentCallBlocksTheNextCallInPlay) {
  player = listener;
  game_state = 2;
  play_sound(1, 800, 300);  // 300 pixels away: not heard
  play_sound(1, 500, 300);  // next to the player, same step
  EXPECT_TRUE(wt::played().empty());
  EXPECT_EQ(30, sound_box[1]);
  play_sound(6, 500, 300);  // other ids are not blocked
  EXPECT_EQ(1u, wt::played().size());

  // Outside play the same calls all start.
  wt::played().clear();
  game_state = 1;
  player = nullptr;
  // Outside play each call adds 30, so three calls take the guard from 0 to 90.
  for (int i = 0; i < 3; i++)
    play_sound(2, 0, 0);
  EXPECT_EQ(3u, wt::played().size());
  EXPECT_EQ(90, sound_box[2]);
}

}  // namespace
