// The help, scores and credits screens.
#include "pad.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

class MenuScreens : public ::testing::Test {
protected:
  void SetUp() override { reset_screens(); }
  void TearDown() override { release_all(); }
};

// Probes four pixels: the backdrop at a corner and at (15, 40), which is the logo's transparent
// corner pixel, the logo's own colour just inside it, and the bottom strip on the last row.
void expect_backdrop() {
  EXPECT_EQ(getpixel(swap_screen, 5, 5), BACKDROP);
  EXPECT_EQ(getpixel(swap_screen, 15, 40), BACKDROP);
  EXPECT_EQ(getpixel(swap_screen, 16, 41), LOGO_COLOUR);
  EXPECT_EQ(getpixel(swap_screen, 300, 239), STRIP_COLOUR);
}

TEST_F(MenuScreens, HelpAndScoresReturnToTheTitle) {
  enum Way { ENTER, SPACE, BUTTON_B };
  struct Case {
    const char *what;
    void (*step)();
    Way way;
    bool pause;
  } cases[] = {
      {"help ENTER", update_help, ENTER, true},     {"help SPACE", update_help, SPACE, true},
      {"help B", update_help, BUTTON_B, true},      {"scores ENTER", update_scores, ENTER, false},
      {"scores SPACE", update_scores, SPACE, false}, {"scores B", update_scores, BUTTON_B, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // One test runs every case, so the globals and the recorder are reset for each.
    reset_screens();
    // Any state other than 1, so the return to the title shows in game_state.
    game_state = 3;
    if (c.way == ENTER)
      type_key(KEY_ENTER, 13);
    else if (c.way == SPACE)
      type_key(KEY_SPACE, ' ');
    else
      hold_button(PAD_B);
    c.step();
    EXPECT_EQ(game_state, 1);
    EXPECT_EQ(rec.events, (c.pause ? Events{"sound 2 0 0", "wait 1"} : Events{"sound 2 0 0"}));
  }
}

TEST_F(MenuScreens, OtherKeysAreTakenAndIgnored) {
  for (void (*step)() : {update_help, update_scores}) {
    reset_screens();
    game_state = 3;
    // 'a' and ESC go into the buffer, while ENTER is only marked held in key[]. The first step
    // takes 'a' and stays; the second takes ESC and stays; the held ENTER never counts.
    type_key(KEY_A, 'a');
    type_key(KEY_ESC, 27);
    key[KEY_ENTER] = 1;  // held, but not taken from the buffer
    step();
    EXPECT_EQ(game_state, 3);
    EXPECT_TRUE(rec.events.empty());
    step();
    EXPECT_FALSE(keypressed()) << "one key per step";
    EXPECT_EQ(game_state, 3);
  }
}

TEST_F(MenuScreens, ALongPressOnHelpComesStraightBack) {
  // Row 1 of the main menu, HELP.
  title_data[0] = 1;
  hold_button(PAD_B);
  update_title();
  EXPECT_EQ(game_state, 3);
  update_help();  // B still held after the title's pause
  EXPECT_EQ(game_state, 1);
  // Each screen plays its sample and waits once, so one press of B enters help and leaves it.
  EXPECT_EQ(rec.events, (Events{"sound 2 0 0", "wait 1", "sound 2 0 0", "wait 1"}));
}

TEST_F(MenuScreens, HelpShowsItsFiveLines) {
  draw_help();
  expect_backdrop();
  struct Line {
    int y;
    const char *text;
  } lines[] = {
      {110, "Zombies will try to convert your"},
      {130, "friends into new zombies. Save"},
      {150, "them by giving new brains."},
      {180, "Joystick to move, button X for brains."},
      {200, "Press L to see the map."},
  };
  for (const Line &l : lines)
    EXPECT_TRUE(shows_centred(swap_screen, menu_font(), l.text, 160, l.y)) << l.text;
}

TEST_F(MenuScreens, ScoresDrawTheTableOnTheBackdrop) {
  // A zeroed five-entry table on the stack; hiscores is cleared at the end so nothing keeps
  // pointing at it.
  Thisc table[5] = {};
  hiscores = table;
  // The check runs inside draw_hisc_table, so it proves the backdrop is already drawn when the
  // table goes on.
  rec.on_hisc = [] { expect_backdrop(); };
  draw_scores();
  EXPECT_EQ(rec.hisc_table, (void *)table);
  EXPECT_EQ(rec.hisc_bitmap, (void *)swap_screen);
  EXPECT_EQ(rec.hisc_font, (void *)menu_font());
  EXPECT_EQ(rec.hisc_args, (std::vector<int>{20, 110, -1}));
  hiscores = nullptr;
}

class CreditsScreen : public MenuScreens {
protected:
  // Runs the credits with one tick per music poll; ESC is held while
  // held(poll) says so (poll 0 is before the first).
  void run(std::function<bool(int)> held) {
    // ESC is set for poll 0 before the credits start; each later poll first adds one tick and then
    // sets ESC for that poll.
    key[KEY_ESC] = held(0);
    rec.on_poll = [held](int poll) {
      cycle_count++;
      key[KEY_ESC] = held(poll);
    };
    try {
      show_credits();
    } catch (Runaway &) {
      FAIL() << "the credits did not end";
    }
  }
};

TEST_F(CreditsScreen, StopTheMusicAndShowOnePicture) {
  rec.on_present = [] {
    expect_backdrop();
    struct Line {
      int y;
      const char *text;
    } lines[] = {
        {130, "Thanks for playing"},
        {160, "Code, gfx and sfx by Pekka Vrenk"},
        {180, "Music by Orvald Brekkmar"},
        {200, "GP2X version by Vexor"},
    };
    for (const Line &l : lines)
      EXPECT_TRUE(shows_centred(swap_screen, menu_font(), l.text, 160, l.y)) << l.text;
  };
  cycle_count = 40;  // ticks from before count for nothing
  run([](int) { return false; });
  EXPECT_EQ(rec.events.front(), "stop_music");
  // The credits picture is presented once and then only waited on.
  EXPECT_EQ(rec.presents, 1);
}

TEST_F(CreditsScreen, LastTwoHundredAndFiftyTicksOrUntilEscape) {
  struct Case {
    const char *what;
    int held_until;    // ESC held from the start until this poll
    int pressed_from;  // ESC pressed again from this poll
    int polls;
  } cases[] = {
      {"silent keyboard", 0, 1 << 30, 250},
      {"ESC pressed", 0, 100, 100},
      {"ESC from the quit, let go", 30, 1 << 30, 250},
      {"ESC from the quit, let go, pressed again", 30, 120, 120},
      {"ESC from the quit held past five seconds", 300, 1 << 30, 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset_screens();
    run([c](int poll) { return poll < c.held_until || poll >= c.pressed_from; });
    EXPECT_EQ(rec.polls, c.polls);
  }
}

} // namespace
