// The handheld's controls as one digital joystick: the eight-way stick on
// port M and eleven buttons on ports C and D. A pin reads 0 while held.
#include "gp2x.h"

namespace {

struct gp2x_button {
  char port;          // the general-purpose port's letter
  int bit;            // the pin's bit in that port's level register
  const char *name;
};

const gp2x_button gp2x_joystick_buttons[] = {
  { 'C', 13, "B" },
  { 'C', 14, "X" },
  { 'C', 15, "Y" },
  { 'C', 12, "A" },
  { 'C', 11, "R" },
  { 'C', 10, "L" },
  { 'C', 9, "Select" },
  { 'C', 8, "Start" },
  { 'D', 6, "Vol Down" },
  { 'D', 7, "Vol Up" },
  { 'D', 11, "Click" },
  { 0, 0, NULL }
};

// Port M's eight direction lines, bits 0 to 7: up, up-left, left,
// down-left, down, down-right, right, up-right.
const int stick_port = 'M' - 'A';
const unsigned left_lines = 0x0E;
const unsigned right_lines = 0xE0;
const unsigned up_lines = 0x83;
const unsigned down_lines = 0x38;

int joy_init();
void joy_exit();
int joy_poll();
int joy_save();
int joy_load();
const char *joy_calib_name(int n);
int joy_calib(int n);

int joy_init() {
  num_joysticks = 1;

  JOYSTICK_INFO &j = joy[0];
  j.flags = JOYFLAG_DIGITAL;
  j.num_sticks = 1;
  j.stick[0].flags = JOYFLAG_DIGITAL;
  j.stick[0].num_axis = 2;
  j.stick[0].name = "Thumbstick";
  j.stick[0].axis[0].name = "Thumbstick X-axis";
  j.stick[0].axis[1].name = "Thumbstick Y-axis";

  int i = 0;
  for (; gp2x_joystick_buttons[i].name; i++)
    j.button[i].name = gp2x_joystick_buttons[i].name;
  j.num_buttons = i;
  return 0;
}

void joy_exit() {}

// Any of a direction's three lines held (the straight one and its two
// diagonals) reports that direction.
int held(unsigned levels, unsigned lines) { return (levels & lines) != lines; }

int joy_poll() {
  volatile uint16_t *pins = __allegro_linux_gp2x_gpio_16(GP2X_REG_PINS);
  unsigned m = gp2x_reg16(pins + stick_port).load();

  JOYSTICK_INFO &j = joy[0];
  JOYSTICK_AXIS_INFO &x = j.stick[0].axis[0];
  JOYSTICK_AXIS_INFO &y = j.stick[0].axis[1];
  x.d1 = held(m, left_lines);
  x.d2 = held(m, right_lines);
  y.d1 = held(m, up_lines);
  y.d2 = held(m, down_lines);
  x.pos = 0;
  y.pos = 0;

  for (int i = 0; i < j.num_buttons; i++) {
    const gp2x_button &b = gp2x_joystick_buttons[i];
    unsigned level = gp2x_reg16(pins + (b.port - 'A')).load();
    j.button[i].b = 1 - ((level >> b.bit) & 1);
  }
  return 0;
}

int joy_save() { return 0; }
int joy_load() { return 0; }
const char *joy_calib_name(int) { return NULL; }
int joy_calib(int) { return -1; }

}  // namespace

extern "C" {

JOYSTICK_DRIVER joystick_gp2x = {
  GP2X_DRIVER_ID,
  empty_string,
  empty_string,
  "GP2X joystick",
  joy_init,
  joy_exit,
  joy_poll,
  joy_save,
  joy_load,
  joy_calib_name,
  joy_calib
};

}
