// The help, scores and credits screens, drawn on the menu backdrop.
#include "game.h"
#include "pad.h"

namespace {

// One key from the buffer, as its scancode; 0 when none waits.
int take_scancode() {
  poll_joystick();
  if (keypressed())
    return readkey() >> 8;
  return 0;
}

bool is_choice_key(int scancode) { return scancode == KEY_ENTER || scancode == KEY_SPACE; }

void back_to_title() {
  play_sound(2, 0, 0);
  game_state = 1;
}

void centred(const char *text, int y) {
  textout_centre_ex(swap_screen, (FONT *)gfx[6].dat, text, 160, y, -1, -1);
}

} // namespace

void update_help() {
  int scancode = take_scancode();
  if (is_choice_key(scancode) || pad_button(PAD_B)) {
    back_to_title();
    wait(1);
  }
}

void draw_help() {
  draw_menu_backdrop();
  centred("Zombies will try to convert your", 110);
  centred("friends into new zombies. Save", 130);
  centred("them by giving new brains.", 150);
  centred("Joystick to move, button X for brains.", 180);
  centred("Press L to see the map.", 200);
}

void update_scores() {
  int scancode = take_scancode();
  if (is_choice_key(scancode)) {
    back_to_title();
  } else if (pad_button(PAD_B)) {
    back_to_title();
    wait(1);
  }
}

void draw_scores() {
  draw_menu_backdrop();
  draw_hisc_table(hiscores, swap_screen, (FONT *)gfx[6].dat, 20, 110, -1);
}

void show_credits() {
  stop_music();

  draw_menu_backdrop();
  centred("Thanks for playing", 130);
  centred("Code, gfx and sfx by Pekka Vrenk", 160);
  centred("Music by Orvald Brekkmar", 180);
  centred("GP2X version by Vexor", 200);
  blit_to_screen(swap_screen);

  // Five seconds from here, or until ESC; an ESC still held from the
  // quit has to be let go first.
  cycle_count = 0;
  while (key[KEY_ESC])
    poll_music();
  while (!(cycle_count > 249 || key[KEY_ESC])) {
    rest(0);
    poll_music();
  }
}
