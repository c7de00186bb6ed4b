// The name entry: a name typed on the keyboard or picked with the stick
// and buttons, one input per tick, shown centred on one row of the target.
#include "game.h"
#include "pad.h"

#include <string.h>

namespace {

const char alphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!?";
const int ALPHABET_SIZE = sizeof(alphabet) - 1;

// The candidate and the cursor take turns in the cursor's place, this many
// passes each: about three blinks a second.
const int BLINK_PASSES = 8;

bool in_alphabet(int c) { return c != 0 && memchr(alphabet, c, ALPHABET_SIZE) != nullptr; }

// One button or stick direction: it acts once per press and must be let
// go before it acts again; up and down also repeat while held. A control
// held as the entry begins was pressed for something else: it counts only
// once it has been let go.
struct Press {
  enum State { UP, HELD_BEFORE, DOWN } state = UP;
  int held = 0;  // passes held since the press acted

  // Whether the control asks to act in this pass.
  bool wants(bool down, bool repeats) {
    if (!down) {
      state = UP;
      return false;
    }
    if (state == UP)
      return true;
    if (state == HELD_BEFORE)
      return false;
    held++;
    return repeats && pad_repeat_due(held);
  }

  void acted() {
    if (state == UP) {
      state = DOWN;
      held = 0;
    }
  }
};

enum Action { NONE, CONFIRM, ERASE, TAKE, STEP_FORWARD, STEP_BACK };

struct Handheld {
  Press start, x, left, b, right, up, down;
  int candidate = 0;       // index into the alphabet
  bool stick_used = false; // the candidate is shown in the cursor's place
  int blink = 0;           // passes since the last input acted

  struct Control {
    Press *press;
    bool down, repeats, stick;
    Action action;
  };

  // Joystick 0 as last polled, in the order the controls are served.
  void controls(Control (&c)[7]) {
    c[0] = {&start, pad_button(PAD_START), false, false, CONFIRM};
    c[1] = {&x, pad_button(PAD_X), false, false, ERASE};
    c[2] = {&left, pad_left(), false, true, ERASE};
    c[3] = {&b, pad_button(PAD_B), false, false, TAKE};
    c[4] = {&right, pad_right(), false, true, TAKE};
    c[5] = {&up, pad_up(), true, true, STEP_FORWARD};
    c[6] = {&down, pad_down(), true, true, STEP_BACK};
  }

  // Notes what is held as the entry begins.
  void begin() {
    Control c[7];
    controls(c);
    for (Control &k : c)
      k.press->state = k.down ? Press::HELD_BEFORE : Press::UP;
  }

  // Picks at most one action for this pass. With idle false another input
  // already took the pass: the presses only keep count.
  Action read(bool idle) {
    Control c[7];
    controls(c);
    Action action = NONE;
    for (Control &k : c) {
      bool wants = k.press->wants(k.down, k.repeats);
      if (wants && idle && action == NONE) {
        k.press->acted();
        action = k.action;
        if (k.stick)
          stick_used = true;
      }
    }
    return action;
  }
};

} // namespace

int get_string(BITMAP *target, char *name, int max, FONT *font, int x, int y, int colour) {
  (void)x;  // always centred

  BITMAP *strip = create_bitmap(320, text_height(font) + 2);
  if (!strip) {
    strncpy(name, "something went wrong", 32);
    return 1;
  }
  blit(target, strip, 0, y, 0, 0, strip->w, strip->h);

  // Keys and buttons pressed before the entry do not count.
  clear_keybuf();
  poll_joystick();
  Handheld pad;
  pad.begin();
  int pos = 0;

  for (;;) {
    cycle_count = 0;

    // The candidate blinks, so that the letters shown steadily are the name.
    const bool candidate_shown = pad.stick_used && pad.blink / BLINK_PASSES % 2 == 0;
    name[pos] = candidate_shown ? alphabet[pad.candidate] : '_';
    name[pos + 1] = 0;
    pad.blink++;

    blit(strip, target, 0, 0, 0, y, strip->w, strip->h);
    textout_centre_ex(target, font, name, 160, y, colour, 0);
    blit_to_screen(target);

    poll_music();
    poll_joystick();

    Action action = NONE;
    if (keypressed()) {
      int k = readkey();
      int scancode = k >> 8;
      int c = k & 0xff;
      if (scancode == KEY_BACKSPACE)
        action = ERASE;
      else if (scancode == KEY_ENTER)
        action = CONFIRM;
      else if (pos < max - 2 && in_alphabet(c)) {
        name[pos++] = c;
        pad.blink = 0;
      }
      pad.read(false);
    } else {
      action = pad.read(true);
    }

    if (action != NONE)
      pad.blink = 0;
    switch (action) {
    case CONFIRM:
      name[pos] = 0;
      destroy_bitmap(strip);
      return 0;
    case ERASE:
      if (pos > 0)
        pos--;
      break;
    case TAKE:
      if (pos < max - 2)
        name[pos++] = alphabet[pad.candidate];
      break;
    case STEP_FORWARD:
      pad.candidate = (pad.candidate + 1) % ALPHABET_SIZE;
      break;
    case STEP_BACK:
      pad.candidate = (pad.candidate + ALPHABET_SIZE - 1) % ALPHABET_SIZE;
      break;
    case NONE:
      break;
    }

    while (cycle_count == 0)
      rest(0);
  }
}
