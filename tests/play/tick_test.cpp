// The controls of the play step: the banner freeze, the pause screen and
// its waits, the pause and quit keys, throwing, the cheats, the next level.
#include <gtest/gtest.h>

#include "support.h"

namespace {

// Tests that loop over cases call fresh() again for each case, so globals and the record never
// carry over from the previous case.
class PlayTick : public ::testing::Test {
protected:
  void SetUp() override { fresh(); }

  // A level in play, with a zombie far off that keeps it going.
  static void fresh(int w = 20, int h = 15) {
    reset_play();
    make_world(w, h);
    add_actor(CActor::ZOMBIE, 250, 180);
    // Keys held into a wait are let go once the wait has polled the music.
    rec.on_poll = [](int) {
      // Every key is released at the first music poll, so a wait that loops until a key is let go
      // ends after one poll.
      for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
    };
  }
  void TearDown() override { clean_up_game(); }
};

TEST_F(PlayTick, BannerFreezesTheWorldUntilItRunsOutOrSpaceOrX) {
  struct Case {
    int space, x;
    int left;
  } cases[] = {{0, 0, 199}, {1, 0, 0}, {0, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "space " << c.space << " x " << c.x);
    fresh();
    show_level_name = 200;
    sound_box[1] = 30;
    brain_time = 100;
    // Sentinel values: any change would show that the world was updated during the banner.
    actor_count = -1;
    key[KEY_SPACE] = c.space;
    hold_button(BUTTON_X, c.x);
    // The stick is held right, so a command of 0 shows the player's input was not read.
    set_stick(RIGHT);

    update_game();

    EXPECT_EQ(show_level_name, c.left);
    // The joystick is still polled once while the world is frozen.
    EXPECT_EQ(rec.joy_polls, 1);
    EXPECT_EQ(sound_box[1], 30);
    EXPECT_EQ(brain_time, 100);
    EXPECT_EQ(actor_count, -1) << "the world stood still";
    EXPECT_EQ(player->command, 0);
    EXPECT_TRUE(items.empty());
  }
}

TEST_F(PlayTick, PauseScreenRunsAlone) {
  game_is_paused = 1;
  cycle_count = 5;
  brain_time = 10;
  sound_box[2] = 4;

  update_game();

  // Each paused step raises game_is_paused by one, resets cycle_count and lets sound_box[2] fall
  // by one, while the reload timer stays put.
  EXPECT_EQ(game_is_paused, 2);
  EXPECT_EQ(cycle_count, 0);
  EXPECT_EQ(sound_box[2], 3);
  EXPECT_EQ(brain_time, 10);

  // At 100 the counter stops rising.
  game_is_paused = 100;
  update_game();
  EXPECT_EQ(game_is_paused, 100);
}

TEST_F(PlayTick, XQuitsFromThePauseScreenEvenWithBHeldAndWaitsForA) {
  game_is_paused = 5;
  score = 90000;  // would qualify
  hold_button(BUTTON_X);
  hold_button(BUTTON_B);
  hold_button(BUTTON_A);
  // A is let go at the third joystick poll: one poll comes from the step itself and two from the
  // wait for A.
  rec.on_joy_poll = [](int n) {
    if (n == 3)
      hold_button(BUTTON_A, false);
  };

  update_game();

  EXPECT_EQ(game_state, 10);
  EXPECT_EQ(player, nullptr);
  EXPECT_TRUE(actors.empty());
  EXPECT_EQ(gameMap, nullptr);
  EXPECT_EQ(rec.joy_polls, 3);
  EXPECT_EQ(rec.polls, 2) << "the wait polls the music with the joystick";
  EXPECT_EQ(rec.count("stop_music"), 1);
  // A qualifying score still brings up no name entry when the player quits from pause.
  EXPECT_EQ(rec.count("get_string"), 0);
  PALETTE pal;
  get_palette(pal);
  // Palette entry 40 has been set to black by the end of the quit.
  EXPECT_EQ(pal[40].r + pal[40].g + pal[40].b, 0);
}

TEST_F(PlayTick, GoingOnFromThePauseScreen) {
  struct Case {
    bool key, b, a;
    int paused;
    std::vector<double> volumes;
  } cases[] = {
      {true, false, false, 0, {0.5}},
      {false, true, false, 0, {0.5}},
      {false, true, true, 1, {0.5, 0.125}},  // A still held pauses again
      {false, false, false, 4, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << c.b << c.a);
    fresh();
    game_is_paused = 3;
    if (c.key)
      simulate_keypress(KEY_Q << 8 | 'q');
    hold_button(BUTTON_B, c.b);
    hold_button(BUTTON_A, c.a);

    update_game();

    EXPECT_EQ(game_is_paused, c.paused);
    EXPECT_EQ(rec.music_volumes, c.volumes);
    EXPECT_EQ(game_state, 2);
  }
}

TEST_F(PlayTick, EscWithAHeldPausesThenLosesAndUnpauses) {
  key[KEY_ESC] = 1;
  hold_button(BUTTON_A);

  update_game();

  // ESC and A together end the step unpaused, with game_over at 2, the music first turned down to
  // 0.125 and sample 3 played at the player's position.
  EXPECT_EQ(game_is_paused, 0);
  EXPECT_EQ(game_over, 2);
  EXPECT_EQ(rec.count("sound 3 100 100"), 1) << "the sample plays in the same step";
  EXPECT_EQ(rec.music_volumes.front(), 0.125);
  EXPECT_GE(rec.polls, 1);
  EXPECT_EQ(game_state, 2);
}

TEST_F(PlayTick, PauseAndQuitKeysByState) {
  enum Key { ESC, A, SPACE, X };
  enum Result { PAUSED, ENDED, NOTHING };
  struct Case {
    Key k;
    int over, complete;
    Result result;
  } cases[] = {
      {ESC, 0, 0, PAUSED},    {A, 0, 0, PAUSED},     {ESC, 30, 0, PAUSED},
      {A, 50, 0, PAUSED},     {ESC, 51, 0, ENDED},   {A, 51, 0, ENDED},
      {SPACE, 51, 0, ENDED},  {X, 51, 0, ENDED},     {SPACE, 50, 0, NOTHING},
      {X, 50, 0, NOTHING},    {ESC, 0, 5, NOTHING},  {A, 0, 5, NOTHING},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << c.k << " over " << c.over << " complete "
                                      << c.complete);
    fresh();
    game_over = c.over;
    level_complete = c.complete;
    bonus = 10;
    brain_time = 20;  // no throw
    key[KEY_ESC] = c.k == ESC;
    key[KEY_SPACE] = c.k == SPACE;
    hold_button(BUTTON_A, c.k == A);
    hold_button(BUTTON_X, c.k == X);

    update_game();

    EXPECT_EQ(game_is_paused, c.result == PAUSED ? 1 : 0);
    EXPECT_EQ(game_state, c.result == ENDED ? 10 : 2);
    EXPECT_EQ(player == nullptr, c.result == ENDED);
  }
}

TEST_F(PlayTick, ThrowConditions) {
  struct Case {
    const char *what;
    int brain_time, over, complete;
    bool zombie;
    // A throw needs a reload of 0, a player who is not a zombie, and game_over and level_complete
    // each below 50; every case is tried with SPACE and with X.
    int thrown;
  } cases[] = {
      {"ready", 0, 0, 0, false, 1},        {"reloading", 2, 0, 0, false, 0},
      {"a zombie", 0, 0, 0, true, 0},      {"lost 49", 0, 49, 0, false, 1},
      {"lost 50", 0, 50, 0, false, 0},     {"complete 49", 0, 0, 49, false, 1},
      {"complete 50", 0, 0, 50, false, 0},
  };
  for (const Case &c : cases) {
    for (int by_key = 0; by_key < 2; by_key++) {
      SCOPED_TRACE(::testing::Message() << c.what << (by_key ? " SPACE" : " X"));
      fresh();
      brain_time = c.brain_time;
      game_over = c.over;
      level_complete = c.complete;
      bonus = 10;
      if (c.zombie)
        player->type = CActor::ZOMBIE;
      key[KEY_SPACE] = by_key;
      hold_button(BUTTON_X, !by_key);

      update_game();

      EXPECT_EQ(int(items.size()), c.thrown);
      // The throw sound plays at the player's position (100, 100), once per brain.
      EXPECT_EQ(rec.count("sound 2 100 100"), c.thrown);
    }
  }
}

TEST_F(PlayTick, OneThrowPerStepAndSuperBrainsFirst) {
  // Both throw inputs are held, yet only one brain comes out; brain_level 1 makes it a super
  // brain, frame base 4, and uses the level up.
  key[KEY_SPACE] = 1;
  hold_button(BUTTON_X);
  brain_level = 1;

  update_game();

  ASSERT_EQ(items.size(), 1u);
  CItem *b = static_cast<CItem *>(items.front());
  EXPECT_EQ(b->type, CItem::SUPER_BRAIN);
  EXPECT_EQ(b->frameBase, 4);
  EXPECT_EQ(brain_level, 0);
}

// Speed level / 2 + 4 in the facing direction, from height 10 falling at 2;
// the reload max(100 - 5L, 50), counted down by 2 from the throw's own step.
TEST_F(PlayTick, ThrowValuesPerLevel) {
  const int speed[11] = {4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9};
  const int reload[11] = {95, 90, 85, 80, 75, 70, 65, 60, 55, 50, 50};
  // Steps until a second brain appears with X still held: at level 2 the reload of 90 is 88 after
  // the throwing step, reaches 0 after 44 more steps, and the 45th step throws.
  const int next[11] = {48, 45, 43, 40, 38, 35, 33, 30, 28, 25, 25};
  // Facing 0 is down, 1 up, 2 left and 3 right.
  const int dx[4] = {0, 0, -1, 1}, dy[4] = {1, -1, 0, 0};
  for (int L = 1; L <= 11; L++) {
    for (int facing = 0; facing < 4; facing++) {
      SCOPED_TRACE(::testing::Message() << "level " << L << " facing " << facing);
      fresh(40, 40);
      // Fractional positions: the brain's path and the sound are expected at (300, 300), the
      // whole-number parts.
      player->x = 300.7;
      player->y = 300.2;
      level = L;
      player->direction = facing;
      hold_button(BUTTON_X);

      update_game();

      ASSERT_EQ(items.size(), 1u);
      CItem *b = static_cast<CItem *>(items.front());
      EXPECT_EQ(b->type, CItem::BRAIN);
      // One flight step has run: moved by the throw's velocity.
      EXPECT_EQ(b->x, 300 + dx[facing] * speed[L - 1]);
      EXPECT_EQ(b->y, 300 + dy[facing] * speed[L - 1]);
      // Thrown from height 10 and fallen by 2 in the one flight step.
      EXPECT_EQ(b->z, 8.0);
      EXPECT_EQ(brain_time, reload[L - 1] - 2);
      EXPECT_EQ(rec.count("sound 2 300 300"), 1);

      if (facing == 0) {
        int steps = 0;
        // X stays held through this loop, because on_poll releases keys only, not joystick
        // buttons.
        while (items.size() < 2 && steps < 200) {
          update_game();
          steps++;
        }
        EXPECT_EQ(steps, next[L - 1]);
      }
    }
  }
}

TEST_F(PlayTick, Cheats) {
  enum Key { PLUS, MINUS, STAR };
  struct Case {
    Key k;
    int level;
    int new_level, brains, cheat;
    bool waits;
  } cases[] = {
      {PLUS, 6, 7, 0, 1, true},  {PLUS, 7, 7, 0, 0, true},  {MINUS, 2, 1, 0, 1, true},
      {MINUS, 1, 1, 0, 0, true}, {STAR, 6, 6, 1, 1, true},  {STAR, 7, 7, 0, 0, false},
  };
  const int scancode[3] = {KEY_PLUS_PAD, KEY_MINUS_PAD, KEY_ASTERISK};
  for (const Case &c : cases) {
    for (int allowed = 0; allowed < 2; allowed++) {
      SCOPED_TRACE(::testing::Message() << "key " << c.k << " level " << c.level << " allowed "
                                        << allowed);
      fresh();
      // Only the three cheat keys are released, so left shift stays held during the wait.
      rec.on_poll = [](int) { key[KEY_PLUS_PAD] = key[KEY_MINUS_PAD] = key[KEY_ASTERISK] = 0; };
      level = c.level;
      ok_to_cheat = allowed;
      key[KEY_LSHIFT] = 1;
      key[scancode[c.k]] = 1;

      update_game();

      // The keypad plus raises the level up to 7 and the minus lowers it down to 1; the asterisk
      // gives a brain level only below level 7. The cheat flag is set only when something changed.
      EXPECT_EQ(level, allowed ? c.new_level : c.level);
      EXPECT_EQ(brain_level, allowed ? c.brains : 0);
      EXPECT_EQ(i_am_a_cheat, allowed ? c.cheat : 0);
      // Plus and minus wait for their key to be let go even at their limit; an asterisk that does
      // nothing does not wait.
      EXPECT_EQ(rec.polls, allowed && c.waits ? 1 : 0);
    }
  }
}

TEST_F(PlayTick, NextLevelOnlyAfterThe51stStepWaitingForSpace) {
  struct Case {
    bool space;
  } cases[] = {{true}, {false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.space ? "SPACE" : "X");
    fresh();
    level_complete = 50;
    bonus = 0;
    if (c.space)
      key[KEY_SPACE] = 1;
    else
      hold_button(BUTTON_X);

    update_game();
    ASSERT_EQ(level, 1) << "not before the 51st step";
    // The first step only moves level_complete from 50 to 51.
    ASSERT_EQ(level_complete, 51);
    if (c.space)
      key[KEY_SPACE] = 1;
    int polls = rec.polls;

    update_game();

    EXPECT_EQ(level, 2);
    EXPECT_EQ(level_complete, 0);
    EXPECT_EQ(show_level_name, 200);
    // The new level's map is 25 tiles wide, in place of the 20 that fresh() built.
    EXPECT_EQ(gameMap->width, 25);
    // Only the SPACE case waits for its key, polling the music while it does.
    EXPECT_EQ(rec.polls - polls > 0, c.space) << "waited for SPACE to be let go";
    EXPECT_EQ(rec.count("stop_music"), 1);

    // X still held: the first step of the new level ends its banner.
    update_game();
    // After SPACE was let go the banner counts down to 199; X still held ends it at once.
    EXPECT_EQ(show_level_name, c.space ? 199 : 0);
    clean_up_game();
  }
}

}  // namespace
