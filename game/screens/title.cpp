// The title screen: the main menu, the options and the menu backdrop.
#include "game.h"
#include "pad.h"

namespace {

const int MAIN_MENU = 0;
const int OPTIONS_MENU = 1;

const int ROW_PLAY = 0;
const int ROW_HELP = 1;
const int ROW_SCORES = 2;
const int ROW_OPTIONS = 3;
const int ROW_QUIT = 4;

const int ROW_SOUND_VOL = 0;
const int ROW_MUSIC_VOL = 1;
const int ROW_BACK = 2;

const int SAMPLE_MENU = 2;

struct MenuRow {
  const char *text;
  int x, y;
};

const MenuRow main_rows[] = {
    {"PLAY", 150, 110},   {"HELP", 150, 130}, {"SCORES", 150, 150},
    {"OPTIONS", 150, 170}, {"QUIT", 150, 190},
};

const MenuRow option_rows[] = {
    {"SOUND VOL:", 130, 110},
    {"MUSIC VOL:", 130, 130},
    {"BACK", 130, 150},
};

int &cursor_row() { return title_data[0]; }
int &menu_shown() { return title_data[1]; }

int last_row() { return menu_shown() == MAIN_MENU ? ROW_QUIT : ROW_BACK; }

void menu_sample() { play_sound(SAMPLE_MENU, 0, 0); }

// ESC, or R and L together: go to QUIT, or quit from it.
void escape() {
  menu_sample();
  if (cursor_row() == ROW_QUIT)
    game_state = 5;
  else
    cursor_row() = ROW_QUIT;
}

void choose() {
  menu_sample();
  wait(1);

  if (menu_shown() == OPTIONS_MENU) {
    if (cursor_row() == ROW_BACK) {
      cursor_row() = ROW_OPTIONS;
      menu_shown() = MAIN_MENU;
    }
    return;
  }

  switch (cursor_row()) {
  case ROW_PLAY:
    if (key[KEY_TAB])
      ok_to_cheat = 1;
    fade_out(16);
    new_game();
    new_level();
    game_state = 2;
    break;
  case ROW_HELP:
    game_state = 3;
    break;
  case ROW_SCORES:
    game_state = 4;
    break;
  case ROW_OPTIONS:
    cursor_row() = ROW_SOUND_VOL;
    menu_shown() = OPTIONS_MENU;
    break;
  case ROW_QUIT:
    game_state = 5;
    break;
  }
}

// The stick's sideways pushes in this step as the volume steps take them:
// once on the push, then at the repeat's rhythm while held. The keys keep
// their own.
struct StickPush {
  bool left, right;
};

void step_sound_volume(const StickPush &push) {
  int r = rand() % 100;

  if (sound_volume > 0) {
    if (key[KEY_LEFT])
      sound_volume = MAX(sound_volume - 25, 0);
    if (sound_volume > 0 && push.left)
      sound_volume = MAX(sound_volume - 25, 0);
  }
  if (sound_volume < 250) {
    if (key[KEY_RIGHT])
      sound_volume = MIN(sound_volume + 25, 250);
    if (sound_volume < 250 && push.right)
      sound_volume = MIN(sound_volume + 25, 250);
  }

  // A sample picked at random, heard at the new volume.
  static const int feedback[4] = {5, 6, 7, 1};
  play_sound(feedback[r / 25], 0, 0);
}

void step_music_volume(const StickPush &push) {
  poll_joystick();
  if (music_vol > 0.0 && push.left)
    music_vol = music_vol > 0.1 ? music_vol - 0.1 : 0.0;
  if (music_vol < 1.0 && push.right)
    music_vol = music_vol < 0.9 ? music_vol + 0.1 : 1.0;
  set_music_volume(music_vol);
}

// A row of animated icons, one frame behind its left neighbour each.
void draw_volume_icon(int i, int x, int y) {
  int f = ((game_count >> 3) + 7 * i) % 4;
  masked_blit((BITMAP *)gfx[10].dat, swap_screen, 16 * f, 8, x + 8 * i, y, 16, 16);
}

void draw_row(const MenuRow &row) {
  textout_ex(swap_screen, (FONT *)gfx[6].dat, row.text, row.x, row.y, -1, -1);
}

// Each row's icons are drawn after its text and cover it where they meet.
void draw_options() {
  draw_row(option_rows[ROW_SOUND_VOL]);
  for (int i = 0; i < sound_volume / 25; i++)
    draw_volume_icon(i, 218, 116);

  draw_row(option_rows[ROW_MUSIC_VOL]);
  for (int j = 0; j < 10 * music_vol; j++)
    draw_volume_icon(j, 218, 136);

  draw_row(option_rows[ROW_BACK]);
}

void draw_backdrop_top() {
  clear_to_color(swap_screen, 1);
  draw_sprite(swap_screen, (BITMAP *)gfx[11].dat, 15, 40);
}

void draw_backdrop_bottom() { draw_sprite(swap_screen, (BITMAP *)gfx[13].dat, 0, 232); }

} // namespace

void draw_menu_backdrop() {
  draw_backdrop_top();
  draw_backdrop_bottom();
}

void new_game() {
  log("\nStarting new game.");
  brain_level = 0;
  i_am_a_cheat = 0;
  game_is_paused = 0;
  game_over = 0;
  score = 0;
  level = 0;
}

void update_title() {
  static int playing_music = 0;
  static PadRepeat stick_left, stick_right;

  int scancode = 0;
  poll_joystick();
  if (keypressed())
    scancode = readkey() >> 8;
  const StickPush push = {stick_left.acts(pad_left()), stick_right.acts(pad_right())};

  if (scancode == KEY_UP && cursor_row() > 0) {
    cursor_row()--;
    menu_sample();
  }
  if (pad_up() && cursor_row() > 0) {
    rest(400);
    cursor_row()--;
    menu_sample();
  }
  if (scancode == KEY_DOWN && cursor_row() < last_row()) {
    cursor_row()++;
    menu_sample();
  }
  if (pad_down() && cursor_row() < last_row()) {
    rest(400);
    cursor_row()++;
    menu_sample();
  }

  if (scancode == KEY_ESC && menu_shown() == MAIN_MENU)
    escape();
  if (pad_button(PAD_R) && pad_button(PAD_L) && menu_shown() == MAIN_MENU)
    escape();

  if (scancode == KEY_ENTER || scancode == KEY_SPACE || pad_button(PAD_B))
    choose();

  if (scancode == KEY_LEFT || scancode == KEY_RIGHT || push.left || push.right) {
    if (menu_shown() == OPTIONS_MENU) {
      if (cursor_row() == ROW_SOUND_VOL)
        step_sound_volume(push);
      else if (cursor_row() == ROW_MUSIC_VOL)
        step_music_volume(push);
    }
  }

  // The music plays while MUSIC VOL is selected, and stops when OPTIONS is
  // left with it playing; the main menu otherwise leaves the music alone.
  if (menu_shown() == OPTIONS_MENU) {
    if (cursor_row() == ROW_MUSIC_VOL) {
      if (!playing_music) {
        play_music(0, 0);
        playing_music = 1;
      }
    } else {
      stop_music();
      playing_music = 0;
    }
  } else if (playing_music) {
    stop_music();
    playing_music = 0;
  }
}

void draw_title() {
  draw_backdrop_top();

  FONT *small_font = (FONT *)gfx[7].dat;
  textprintf_ex(swap_screen, small_font, 265, 90, makecol(0, 0, 0), -1, "v%s", GAME_VERSION);

  if (key[KEY_TAB])
    textprintf_centre_ex(swap_screen, small_font, 160, 4, 240, 0, "A CHEATER IS YOU!");

  int cursor_x;
  if (menu_shown() == MAIN_MENU) {
    for (const MenuRow &row : main_rows)
      draw_row(row);
    cursor_x = 120;
  } else {
    draw_options();
    cursor_x = 100;
  }

  masked_blit((BITMAP *)gfx[12].dat, swap_screen, 0, 0, cursor_x, 100 + 20 * cursor_row(), 16, 32);

  draw_backdrop_bottom();
}
