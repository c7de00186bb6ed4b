// Joystick 0 and the key-state array set directly by tests, with no
// joystick driver installed to overwrite them.
#ifndef TESTS_SUPPORT_CONTROLS_H
#define TESTS_SUPPORT_CONTROLS_H

#include <allegro.h>

enum Stick { CENTRE, UP, DOWN, LEFT, RIGHT };

inline void set_stick(Stick s) {
  joy[0].stick[0].axis[0].d1 = s == LEFT;
  joy[0].stick[0].axis[0].d2 = s == RIGHT;
  joy[0].stick[0].axis[1].d1 = s == UP;
  joy[0].stick[0].axis[1].d2 = s == DOWN;
}

inline void hold_button(int b, bool held = true) { joy[0].button[b].b = held; }

// Stick centred, no button and no key held.
inline void release_all() {
  set_stick(CENTRE);
  for (int b = 0; b < MAX_JOYSTICK_BUTTONS; b++)
    hold_button(b, false);
  for (int k = 0; k < KEY_MAX; k++)
    key[k] = 0;
}

#endif
