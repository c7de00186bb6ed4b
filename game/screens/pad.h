// The handheld's controls as the screens read them: joystick 0, held state.
#ifndef PAD_H
#define PAD_H

#include <allegro.h>

enum {
  PAD_B = 0,
  PAD_X = 1,
  PAD_Y = 2,
  PAD_A = 3,
  PAD_R = 4,
  PAD_L = 5,
  PAD_SELECT = 6,
  PAD_START = 7,
};

inline bool pad_left() { return joy[0].stick[0].axis[0].d1; }
inline bool pad_right() { return joy[0].stick[0].axis[0].d2; }
inline bool pad_up() { return joy[0].stick[0].axis[1].d1; }
inline bool pad_down() { return joy[0].stick[0].axis[1].d2; }
inline bool pad_button(int b) { return joy[0].button[b].b; }

// A held control repeats after 20 steps, then every 5.
const int PAD_REPEAT_AFTER = 20;
const int PAD_REPEAT_EVERY = 5;

// Whether a control held this many steps since it acted acts again.
inline bool pad_repeat_due(int held) {
  return held >= PAD_REPEAT_AFTER && (held - PAD_REPEAT_AFTER) % PAD_REPEAT_EVERY == 0;
}

// A control that acts once when pushed and, while held, again at the
// repeat's rhythm. Fed once a step with whether it is held.
struct PadRepeat {
  int held = -1;  // steps held since the push, -1 while let go

  bool acts(bool down) {
    if (!down) {
      held = -1;
      return false;
    }
    held++;
    return held == 0 || pad_repeat_due(held);
  }
};

#endif
