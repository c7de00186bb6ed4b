// One step of play: the controls, the banner freeze, the pause screen, the
// throw, the cheats, the pause and quit keys and the move to the next level;
// the rules follow in play_rules().
#include <algorithm>

#include "CActor.h"
#include "CItem.h"
#include "game.h"
#include "level.h"
#include "play_rules.h"

namespace {

// Joystick 0's buttons, by index.
enum { BUTTON_B = 0, BUTTON_X = 1, BUTTON_A = 3, BUTTON_L = 5 };

bool held(int button) { return joy[0].button[button].b != 0; }

bool stick_left() { return joy[0].stick[0].axis[0].d1 != 0; }
bool stick_right() { return joy[0].stick[0].axis[0].d2 != 0; }
bool stick_up() { return joy[0].stick[0].axis[1].d1 != 0; }
bool stick_down() { return joy[0].stick[0].axis[1].d2 != 0; }

// Spins while key k is held, polling the music so it keeps playing.
void wait_while_key(int k) {
  while (key[k])
    poll_music();
}

// The pause screen. Returns true when the step goes on.
bool pause_screen() {
  // Counts paused steps, stopping at 100.
  if (game_is_paused <= 99)
    game_is_paused++;
  // Drops the ticks that pass while paused, so they are not caught up on resuming.
  cycle_count.store(0);

  // X quits from the pause screen, once A is let go.
  if (held(BUTTON_X)) {
    while (held(BUTTON_A)) {
      poll_joystick();
      poll_music();
    }
    clean_up_game();
    game_state = 10;
    stop_music();
    fade_out(16);
    return false;
  }
  // Any key or B resumes, lifting the music back from the quarter volume set on pausing.
  if (keypressed() || held(BUTTON_B)) {
    set_music_volume(music_vol);
    game_is_paused = 0;
    return true;
  }
  return false;
}

void steer_player() {
  show_map = held(BUTTON_L) ? 1 : 0;
  // The command is rebuilt each step: cleared, then one added for each direction held on keys or
  // stick.
  player->setCommand(CActor::EActorCommand(0));
  if (key[KEY_LEFT] || stick_left())
    player->addCommand(CActor::LEFT);
  if (key[KEY_RIGHT] || stick_right())
    player->addCommand(CActor::RIGHT);
  if (key[KEY_DOWN] || stick_down())
    player->addCommand(CActor::DOWN);
  if (key[KEY_UP] || stick_up())
    player->addCommand(CActor::UP);
}

// Throwing needs the reload over and a player who is not a zombie, and stops 50 steps into a game
// over or level end.
bool can_throw() {
  return brain_time == 0 && player->type != CActor::ZOMBIE && game_over < 50 &&
         level_complete < 50;
}

void throw_brain() {
  // Each throw while brain_level is positive makes a super brain and uses one level.
  CItem::EItemType kind = brain_level > 0 ? CItem::SUPER_BRAIN : CItem::BRAIN;
  CItem *b = new CItem(kind);
  b->setFrames((BITMAP *)gfx[10].dat, 4 * kind);
  if (brain_level)
    brain_level--;

  const int px = int(player->x), py = int(player->y);
  b->x = px;
  b->y = py;
  // Level 1 throws at 4 pixels a step, level 5 at 6; direction picks the axis and sign.
  const int s = level / 2 + 4;
  switch (player->direction) {
    case 0: b->vy = s; break;
    case 1: b->vy = -s; break;
    case 2: b->vx = -s; break;
    case 3: b->vx = s; break;
    default: break;
  }
  // The reload is 95 at level 1 and never below 50; play_rules takes off 2 a step, so 48 steps at
  // level 1.
  brain_time = std::max(100 - 5 * level, 50);
  b->z = 10.0;
  b->vz = -2.0;
  play_sound(2, px, py);
  items.push_back(b);
}

// Each cheat marks the player, which keeps the score out of the high score table; waiting for
// release makes one press act once.
void cheats() {
  if (key[KEY_PLUS_PAD]) {
    if (level <= 6) {
      level++;
      i_am_a_cheat = 1;
    }
    wait_while_key(KEY_PLUS_PAD);
  }
  if (key[KEY_MINUS_PAD]) {
    if (level > 1) {
      level--;
      i_am_a_cheat = 1;
    }
    wait_while_key(KEY_MINUS_PAD);
  }
  if (key[KEY_ASTERISK] && level <= 6) {
    brain_level++;
    i_am_a_cheat = 1;
    wait_while_key(KEY_ASTERISK);
  }
}

// ESC or A in play, or a key or button ending a lost game.
void pause_or_end() {
  // The first press pauses; past 50 steps into a game over it instead ends the game.
  if (game_is_paused == 0 && game_over <= 50) {
    game_is_paused = 1;
    set_music_volume(music_vol * 0.25);
    wait_while_key(KEY_ESC);
    clear_keybuf();
    return;
  }
  while (key[KEY_ESC] || key[KEY_SPACE])
    poll_music();
  if (game_over == 0) {
    game_over = 1;
  } else {
    clean_up_game();
    game_state = 10;
  }
  game_is_paused = 0;
}

}  // namespace

void update_game() {
  poll_joystick();

  // The banner freezes play for its count; SPACE or X cuts it short.
  if (show_level_name) {
    show_level_name--;
    if (key[KEY_SPACE] || held(BUTTON_X))
      show_level_name = 0;
    return;
  }

  for (int &guard : sound_box)
    if (guard > 0)
      guard--;

  if (game_is_paused && !pause_screen())
    return;

  steer_player();

  // The keyboard first: after its throw the reload blocks the button.
  if (key[KEY_SPACE] && can_throw())
    throw_brain();
  if (held(BUTTON_X) && can_throw())
    throw_brain();

  if (key[KEY_LSHIFT] && ok_to_cheat)
    cheats();

  // ESC or A pauses only while the level runs; SPACE or X ends only a lost game past 50 steps.
  if ((key[KEY_ESC] && level_complete == 0) || (key[KEY_SPACE] && game_over > 50))
    pause_or_end();
  if ((held(BUTTON_A) && level_complete == 0) || (held(BUTTON_X) && game_over > 50))
    pause_or_end();

  // The next level waits until the level end is past 50 steps and the bonus has run down.
  if ((key[KEY_SPACE] || held(BUTTON_X)) && level_complete > 50 && bonus == 0) {
    wait_while_key(KEY_SPACE);
    stop_music();
    clean_up_game();
    fade_out(16);
    new_level();
    return;
  }

  play_rules();
}
