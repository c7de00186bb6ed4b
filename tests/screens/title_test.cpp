// The title screen: menus, options, music preview and the picture.
#include "pad.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

class TitleScreen : public ::testing::Test {
protected:
  void SetUp() override { fresh(); }

  // Start-up values, and one step with nothing held, so that no control
  // counts as held from before.
  void fresh() {
    reset_screens();
    update_title();
    rec.clear();
  }

  // Leaves the music preview stopped for the next test.
  void TearDown() override {
    release_all();
    clear_keybuf();
    // Menu 1, row 0 is OPTIONS on SOUND VOL, a row other than MUSIC VOL, so this step runs with
    // the preview off.
    title_data[0] = 0;
    title_data[1] = 1;
    update_title();
    rec.clear();
  }

  void at(int menu, int row) {
    // title_data[1] holds the menu (0 main, 1 OPTIONS) and title_data[0] holds the row in it.
    title_data[1] = menu;
    title_data[0] = row;
  }
  int row() const { return title_data[0]; }
  int menu() const { return title_data[1]; }

  // The number of volume icons drawn on the row whose icons start at y.
  int icons_at(int y) {
    draw_title();
    // Finds the rightmost pixel of an icon frame colour (frames 0 to 3) in columns 218 to 319.
    // Icon i starts at 218 + 8i and is 16 wide, so N icons end at 225 + 8N; for example, 3 icons
    // give (249 - 225) / 8 = 3.
    int right = -1;
    for (int x = 218; x < 320; x++)
      for (int j = y + 4; j < y + 16; j++)
        if (getpixel(swap_screen, x, j) >= ICON_COLOUR && getpixel(swap_screen, x, j) < ICON_COLOUR + 4)
          right = x;
    return right < 0 ? 0 : (right - 225) / 8;
  }
  int sound_icons() { return icons_at(116); }
  int music_icons() { return icons_at(136); }

  bool cursor_at(int x, int y) {
    draw_title();
    // The cursor is the player sheet's first frame, 16 wide. The pixel inside it must match, while
    // the pixel above its top and the pixel just right of it must not.
    return getpixel(swap_screen, x + 8, y + 16) == PLAYER_COLOUR &&
           getpixel(swap_screen, x + 8, y - 1) != PLAYER_COLOUR &&
           getpixel(swap_screen, x + 16, y + 16) != PLAYER_COLOUR;
  }
};

enum Input { KEY_UP_IN, KEY_DOWN_IN, STICK_UP, STICK_DOWN, KEY_AND_STICK_UP };

void give(Input in) {
  switch (in) {
  case KEY_UP_IN: type_key(KEY_UP); break;
  case KEY_DOWN_IN: type_key(KEY_DOWN); break;
  case STICK_UP: set_stick(UP); break;
  case STICK_DOWN: set_stick(DOWN); break;
  // The key and the stick together in one step.
  case KEY_AND_STICK_UP: type_key(KEY_UP); set_stick(UP); break;
  }
}

TEST_F(TitleScreen, CursorMovesWithinTheMenuWithASamplePerRow) {
  struct Case {
    int menu, row;
    Input in;
    int want_row, samples;
  } cases[] = {
      {0, 0, KEY_UP_IN, 0, 0},        {0, 0, STICK_UP, 0, 0},
      {0, 4, KEY_DOWN_IN, 4, 0},      {0, 4, STICK_DOWN, 4, 0},
      {1, 2, KEY_DOWN_IN, 2, 0},      {1, 2, STICK_DOWN, 2, 0},
      {0, 2, KEY_UP_IN, 1, 1},        {0, 3, STICK_DOWN, 4, 1},
      {1, 0, KEY_DOWN_IN, 1, 1},      {0, 3, KEY_AND_STICK_UP, 1, 2},
      {0, 1, KEY_AND_STICK_UP, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("menu " + std::to_string(c.menu) + " row " + std::to_string(c.row) +
                 " input " + std::to_string(c.in));
    reset_screens();
    at(c.menu, c.row);
    give(c.in);
    update_title();
    EXPECT_EQ(row(), c.want_row);
    EXPECT_EQ(rec.sounds(), Events(c.samples, "sound 2 0 0"));
    // Moving the cursor never waits.
    EXPECT_EQ(rec.count("wait 1"), 0);
  }
}

TEST_F(TitleScreen, EscapeAndRLGoToQuitThenQuitOnTheMainMenuOnly) {
  auto esc = [] { type_key(KEY_ESC, 27); };
  auto rl = [] {
    hold_button(PAD_R);
    hold_button(PAD_L);
  };
  auto both = [&] {
    esc();
    rl();
  };
  struct Case {
    const char *name;
    int menu, row;
    std::function<void()> input;
    int steps;
    int want_row, want_state, samples;
  } cases[] = {
      {"ESC on PLAY", 0, 0, esc, 1, 4, 1, 1},
      {"ESC on QUIT", 0, 4, esc, 1, 4, 5, 1},
      {"R+L held two steps", 0, 1, rl, 2, 4, 5, 2},
      {"R alone", 0, 1, [] { hold_button(PAD_R); }, 2, 1, 1, 0},
      {"ESC with R+L", 0, 2, both, 1, 4, 5, 2},
      {"ESC in OPTIONS", 1, 1, esc, 1, 1, 1, 0},
      {"R+L in OPTIONS", 1, 0, rl, 2, 0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    reset_screens();
    at(c.menu, c.row);
    c.input();
    for (int i = 0; i < c.steps; i++)
      update_title();
    EXPECT_EQ(row(), c.want_row);
    EXPECT_EQ(menu(), c.menu);
    EXPECT_EQ(game_state, c.want_state);
    EXPECT_EQ(rec.sounds(), Events(c.samples, "sound 2 0 0"));
  }
}

TEST_F(TitleScreen, ChoosingARowPausesOneSecondThenActs) {
  std::function<void()> choices[] = {
      [] { type_key(KEY_ENTER, 13); },
      [] { type_key(KEY_SPACE, ' '); },
      [] { hold_button(PAD_B); },
  };
  struct Case {
    int menu, row;
    int want_menu, want_row, want_state;
  } cases[] = {
      {0, 1, 0, 1, 3},  // HELP
      {0, 2, 0, 2, 4},  // SCORES
      {0, 3, 1, 0, 1},  // OPTIONS
      {0, 4, 0, 4, 5},  // QUIT
      {1, 0, 1, 0, 1},  // SOUND VOL: nothing more
      {1, 1, 1, 1, 1},  // MUSIC VOL: nothing more
      {1, 2, 0, 3, 1},  // BACK: on OPTIONS
  };
  for (const Case &c : cases)
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE("menu " + std::to_string(c.menu) + " row " + std::to_string(c.row) +
                   " choice " + std::to_string(i));
      reset_screens();
      at(c.menu, c.row);
      choices[i]();
      update_title();
      EXPECT_EQ(menu(), c.want_menu);
      EXPECT_EQ(row(), c.want_row);
      EXPECT_EQ(game_state, c.want_state);
      ASSERT_GE(rec.events.size(), 2u);
      EXPECT_EQ(rec.events[0], "sound 2 0 0");
      EXPECT_EQ(rec.events[1], "wait 1");
      EXPECT_EQ(rec.sounds().size(), 1u);
      // Choosing a volume row leaves both volumes as they were.
      EXPECT_EQ(sound_volume, 150);
      EXPECT_EQ(music_vol, 0.5);
      EXPECT_EQ(rec.count("music_volume"), 0);
    }
}

TEST_F(TitleScreen, PlayStartsANewGameAtLevelOne) {
  for (int tab = 0; tab < 2; tab++)
    for (int cheat_before = 0; cheat_before < 2; cheat_before++) {
      SCOPED_TRACE("tab " + std::to_string(tab) + " ok_to_cheat " + std::to_string(cheat_before));
      reset_screens();
      ok_to_cheat = cheat_before;
      score = 1234;
      level = 5;
      brain_level = 7;
      i_am_a_cheat = 1;
      game_is_paused = 3;
      game_over = 9;
      // TAB is only marked held in key[]; it turns ok_to_cheat on, and without it ok_to_cheat
      // keeps its earlier value.
      key[KEY_TAB] = tab;
      type_key(KEY_ENTER, 13);
      update_title();
      EXPECT_EQ(rec.events,
                (Events{"sound 2 0 0", "wait 1", "log \nStarting new game.", "new_level"}));
      EXPECT_EQ(game_state, 2);
      EXPECT_EQ(ok_to_cheat, tab || cheat_before);
      EXPECT_EQ(score, 0);
      // new_level is only recorded here, so level stays at the 0 that the title set.
      EXPECT_EQ(level, 0);
      EXPECT_EQ(brain_level, 0);
      EXPECT_EQ(i_am_a_cheat, 0);
      EXPECT_EQ(game_is_paused, 0);
      EXPECT_EQ(game_over, 0);
      EXPECT_EQ(row(), 0);
    }
}

TEST_F(TitleScreen, TheCursorWaitsOnTheRowThatLedAway) {
  // HELP and SCORES come back with B or ENTER; a game ends through the
  // main loop, which only sets the title state again.
  struct Case {
    int row;
    std::function<void()> back;
  } cases[] = {
      {1, [] { type_key(KEY_ENTER, 13); update_help(); }},
      {2, [] { type_key(KEY_ENTER, 13); update_scores(); }},
      {0, [] { game_state = 1; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    reset_screens();
    at(0, c.row);
    hold_button(PAD_B);
    update_title();
    EXPECT_NE(game_state, 1);
    release_all();
    c.back();
    EXPECT_EQ(game_state, 1);
    // Main menu rows are drawn 20 apart from y 100, with the cursor at x 120.
    EXPECT_TRUE(cursor_at(120, 100 + 20 * c.row));
  }
}

// rand() seeds that make the feedback draw r = rand() % 100 land on r.
unsigned seed_for(int r) {
  // The first seed from 1 up whose first rand() % 100 gives r.
  for (unsigned s = 1;; s++) {
    srand(s);
    if (rand() % 100 == r)
      return s;
  }
}

TEST_F(TitleScreen, SoundVolumeStepsAndFeedback) {
  auto left_key = [] { type_key(KEY_LEFT); key[KEY_LEFT] = 1; };
  auto right_key = [] { type_key(KEY_RIGHT); key[KEY_RIGHT] = 1; };
  struct Case {
    const char *name;
    int from;
    std::function<void()> input;
    int want;
    bool steps;  // the step runs, with its feedback sample
  } cases[] = {
      {"0, LEFT", 0, left_key, 0, true},
      {"0, RIGHT", 0, right_key, 25, true},
      {"250, RIGHT", 250, right_key, 250, true},
      {"240, RIGHT", 240, right_key, 250, true},
      {"10, LEFT", 10, left_key, 0, true},
      {"stick left", 150, [] { set_stick(LEFT); }, 125, true},
      {"stick right", 150, [] { set_stick(RIGHT); }, 175, true},
      {"10, stick left", 10, [] { set_stick(LEFT); }, 0, true},
      {"240, stick right", 240, [] { set_stick(RIGHT); }, 250, true},
      {"LEFT held with the stick", 150, [&] { left_key(); set_stick(LEFT); }, 100, true},
      {"RIGHT held with the stick at 225", 225, [] { key[KEY_RIGHT] = 1; set_stick(RIGHT); }, 250, true},
      {"LEFT from the buffer, let go", 150, [] { type_key(KEY_LEFT); }, 150, true},
      {"LEFT held, no key taken", 150, [] { key[KEY_LEFT] = 1; }, 150, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    at(1, 0);
    sound_volume = c.from;
    c.input();
    update_title();
    EXPECT_EQ(sound_volume, c.want);
    if (c.steps) {
      ASSERT_EQ(rec.sound_volumes.size(), 1u);
      EXPECT_EQ(rec.sound_volumes[0], c.want);  // heard at the new volume
    } else {
      EXPECT_TRUE(rec.sounds().empty());
    }
  }
}

TEST_F(TitleScreen, FeedbackSampleFollowsTheRandomDraw) {
  struct Case {
    int r;
    const char *sample;
  } cases[] = {{0, "sound 5 0 0"},  {24, "sound 5 0 0"}, {25, "sound 6 0 0"}, {49, "sound 6 0 0"},
               {50, "sound 7 0 0"}, {74, "sound 7 0 0"}, {75, "sound 1 0 0"}, {99, "sound 1 0 0"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.r);
    fresh();
    at(1, 0);
    // Seeding just before the step makes r the first draw in the step.
    srand(seed_for(c.r));
    set_stick(RIGHT);
    update_title();
    EXPECT_EQ(rec.sounds(), Events{c.sample});
  }
}

TEST_F(TitleScreen, OpeningOptionsWithTheStickSidewaysStepsTheSoundVolume) {
  at(0, 3);
  hold_button(PAD_B);
  set_stick(LEFT);
  update_title();
  EXPECT_EQ(menu(), 1);
  EXPECT_EQ(row(), 0);
  EXPECT_EQ(sound_volume, 125);
  // One step opens OPTIONS and also applies the held stick to SOUND VOL (150 to 125), playing the
  // choice sample and the feedback sample.
  EXPECT_EQ(rec.sounds().size(), 2u);
}

TEST_F(TitleScreen, SoundIcons) {
  struct Case {
    int volume, icons;
  } cases[] = {{0, 0}, {25, 1}, {150, 6}, {240, 9}, {250, 10}};
  at(1, 0);
  for (const Case &c : cases) {
    sound_volume = c.volume;
    EXPECT_EQ(sound_icons(), c.icons) << c.volume;
  }
}

TEST_F(TitleScreen, MusicVolumeStepsCarryTheirRoundingIntoTheIcons) {
  // The push and then the centre, one step each, so every tap is a fresh push.
  auto tap = [](Stick s) {
    set_stick(s);
    update_title();
    set_stick(CENTRE);
    update_title();
  };
  at(1, 1);
  EXPECT_EQ(music_icons(), 5);

  // Down from 0.5: the steps leave a little above each tenth.
  int want_icons[] = {4, 4, 3, 2, 1, 0, 0};
  for (int i = 0; i < 7; i++) {
    SCOPED_TRACE("steps left " + std::to_string(i + 1));
    tap(LEFT);
    EXPECT_EQ(music_icons(), want_icons[i]);
    ASSERT_FALSE(rec.music_volumes.empty());
    // Each step passes the new value on through the music volume call.
    EXPECT_EQ(rec.music_volumes.back(), music_vol);
  }
  EXPECT_EQ(music_vol, 0.0);

  // Two steps left of 0.5 is above 0.3; five leave a tiny remainder.
  music_vol = 0.5;
  for (int i = 0; i < 2; i++)
    tap(LEFT);
  EXPECT_GT(music_vol, 0.3);
  for (int i = 0; i < 3; i++)
    tap(LEFT);
  EXPECT_GT(music_vol, 0.0);
  EXPECT_LT(music_vol, 1e-15);
  EXPECT_EQ(music_icons(), 1);

  // Up to full.
  for (int i = 0; i < 12; i++)
    tap(RIGHT);
  EXPECT_EQ(music_vol, 1.0);
  EXPECT_EQ(music_icons(), 10);
  tap(RIGHT);
  EXPECT_EQ(music_vol, 1.0);
}

// Held, the stick steps a volume once on the push, then again after 20
// steps and every 5 after that: the repeat of the name entry's letters.
TEST_F(TitleScreen, AHeldStickStepsAVolumeOnThePushThenRepeats) {
  struct Case {
    int steps_held, changes;
  } cases[] = {{1, 1}, {20, 1}, {21, 2}, {25, 2}, {26, 3}, {31, 4}};
  for (int row = 0; row < 2; row++)
    for (const Case &c : cases) {
      SCOPED_TRACE("row " + std::to_string(row) + " held " + std::to_string(c.steps_held));
      fresh();
      at(1, row);
      // Starting both volumes at zero makes every change an increase: 25 for sound, 0.1 for music.
      sound_volume = 0;
      music_vol = 0.0;
      set_stick(RIGHT);
      for (int i = 0; i < c.steps_held; i++)
        update_title();
      set_stick(CENTRE);
      update_title();
      if (row == 0) {
        EXPECT_EQ(sound_volume, 25 * c.changes);
        std::vector<int> heard;  // one feedback sample a change, at the new volume
        for (int i = 1; i <= c.changes; i++)
          heard.push_back(25 * i);
        EXPECT_EQ(rec.sound_volumes, heard);
      } else {
        // Tenths added one at a time pick up rounding, hence the tolerance.
        EXPECT_NEAR(music_vol, 0.1 * c.changes, 1e-9);
        EXPECT_EQ(rec.music_volumes.size(), (size_t)c.changes);
      }
    }
}

TEST_F(TitleScreen, MusicRowKeysOnlyApplyTheVolumeAgain) {
  at(1, 1);
  // On MUSIC VOL a key that is typed and held does not step the volume: 0.5 is only applied again,
  // and no sample plays.
  type_key(KEY_LEFT);
  key[KEY_LEFT] = 1;
  update_title();
  EXPECT_EQ(music_vol, 0.5);
  EXPECT_EQ(rec.music_volumes, std::vector<double>{0.5});
  EXPECT_TRUE(rec.sounds().empty());
}

TEST_F(TitleScreen, IconsAnimateOneFrameBehindTheirLeftNeighbour) {
  at(1, 0);
  sound_volume = 75;  // three icons
  struct Case {
    int ticks;
    int frames[3];
  } cases[] = {{0, {0, 3, 2}}, {7, {0, 3, 2}}, {8, {1, 0, 3}}, {31, {3, 2, 1}}, {32, {0, 3, 2}}};
  for (const Case &c : cases) {
    game_count = c.ticks;
    draw_title();
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(getpixel(swap_screen, 218 + 8 * i + 2, 124), ICON_COLOUR + c.frames[i])
          << "ticks " << c.ticks << " icon " << i;
  }
}

TEST_F(TitleScreen, PreviewPlaysOnlyWhileMusicVolIsSelected) {
  at(0, 3);
  for (int i = 0; i < 3; i++)
    update_title();
  EXPECT_TRUE(rec.events.empty()) << "the main menu leaves the music alone";

  type_key(KEY_ENTER, 13);
  update_title();                                    // into OPTIONS, SOUND VOL
  EXPECT_EQ(rec.events.back(), "stop_music");
  rec.clear();

  type_key(KEY_DOWN);
  update_title();                                    // onto MUSIC VOL
  update_title();
  update_title();
  // Three steps on MUSIC VOL start the preview only once.
  EXPECT_EQ(rec.events, (Events{"sound 2 0 0", "play_music 0 0"}));
  rec.clear();

  type_key(KEY_DOWN);
  update_title();                                    // onto BACK
  update_title();
  // On BACK, the stop is sent on every step.
  EXPECT_EQ(rec.events, (Events{"sound 2 0 0", "stop_music", "stop_music"}));
  rec.clear();

  type_key(KEY_UP);
  update_title();                                    // back on MUSIC VOL: from the start
  EXPECT_EQ(rec.events, (Events{"sound 2 0 0", "play_music 0 0"}));
  rec.clear();

  // The stick down and B together: onto BACK and out of OPTIONS in one
  // step, which stops the preview; the main menu then leaves it alone.
  set_stick(DOWN);
  hold_button(PAD_B);
  update_title();
  EXPECT_EQ(menu(), 0);
  // The stick's sample comes first, then B's sample and wait, then the stop as OPTIONS closes.
  EXPECT_EQ(rec.events, (Events{"sound 2 0 0", "sound 2 0 0", "wait 1", "stop_music"}));
  rec.clear();
  release_all();
  for (int i = 0; i < 3; i++)
    update_title();
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(TitleScreen, ThePicture) {
  FONT *f = menu_font();
  const char *main_rows[] = {"PLAY", "HELP", "SCORES", "OPTIONS", "QUIT"};
  const char *option_rows[] = {"SOUND VOL:", "MUSIC VOL:", "BACK"};

  for (int r = 0; r < 5; r++) {
    at(0, r);
    EXPECT_TRUE(cursor_at(120, 100 + 20 * r)) << r;
    for (int i = 0; i < 5; i++)
      EXPECT_TRUE(shows_text(swap_screen, f, main_rows[i], 150, 110 + 20 * i)) << main_rows[i];
  }
  // Both volumes at zero, so no icons are drawn on the option rows.
  sound_volume = 0;
  music_vol = 0.0;
  for (int r = 0; r < 3; r++) {
    at(1, r);
    // On OPTIONS the cursor moves to x 100 and the labels to x 130.
    EXPECT_TRUE(cursor_at(100, 100 + 20 * r)) << r;
    for (int i = 0; i < 3; i++)
      EXPECT_TRUE(shows_text(swap_screen, f, option_rows[i], 130, 110 + 20 * i)) << option_rows[i];
  }

  EXPECT_EQ(getpixel(swap_screen, 5, 5), BACKDROP);
  EXPECT_EQ(getpixel(swap_screen, 15, 40), BACKDROP);  // the logo's transparent corner
  EXPECT_EQ(getpixel(swap_screen, 16, 41), LOGO_COLOUR);
  EXPECT_EQ(getpixel(swap_screen, 160, 235), STRIP_COLOUR);
  EXPECT_TRUE(shows_text(swap_screen, (FONT *)gfx[7].dat, "v1.1-3", 265, 90, makecol(0, 0, 0)));
}

TEST_F(TitleScreen, TabShowsTheCheaterBannerOnEitherMenu) {
  for (int m = 0; m < 2; m++) {
    at(m, 0);
    // TAB held in key[] draws the banner at the top, centred, in the second font (colour 240 on
    // 0); once TAB is let go, the next picture has no banner.
    key[KEY_TAB] = 1;
    draw_title();
    EXPECT_TRUE(shows_centred(swap_screen, (FONT *)gfx[7].dat, "A CHEATER IS YOU!", 160, 4, 240, 0)) << m;
    key[KEY_TAB] = 0;
    draw_title();
    EXPECT_FALSE(shows_centred(swap_screen, (FONT *)gfx[7].dat, "A CHEATER IS YOU!", 160, 4, 240, 0)) << m;
  }
}

} // namespace
