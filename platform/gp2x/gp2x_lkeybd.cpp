// The handheld's console keyboard driver. It takes no console: its
// descriptor is a duplicate of the library's console descriptor, which is
// never opened on the handheld, so the keyboard installs but its reader is
// never registered and no key is ever reported. Where a console descriptor
// does exist, the reader below works the console in medium-raw mode.
#include "gp2x.h"

#include <signal.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>
#include <linux/kd.h>
#include <linux/keyboard.h>

namespace {

int linux_key_init();
void linux_key_exit();
void linux_set_leds(int leds);
void linux_set_rate(int delay, int rate);
int linux_scancode_to_ascii(int scancode);

int update_keyboard();
void resume_keyboard();
void suspend_keyboard();

// The keyboard mode read from the console by KDGKBMODE at init; the last suspend puts it back.
int startup_kbmode;
// Nesting count of resume calls. The console is in medium-raw mode only while this is above zero,
// and update_keyboard reads nothing at zero or below.
int resume_count;
// Taken once at init, so the three-finger combination signals the process that installed the
// keyboard.
int main_pid;

}  // namespace

extern "C" {

// Poll, wait and name lookup stay NULL: key events arrive only through the standard driver's
// update_keyboard.
static KEYBOARD_DRIVER keydrv_linux_console = {
  KEYDRV_LINUX,
  empty_string,
  empty_string,
  "Linux console keyboard",
  FALSE,
  linux_key_init,
  linux_key_exit,
  NULL,                    /* poll */
  linux_set_leds,
  linux_set_rate,
  NULL,                    /* wait_for_input */
  NULL,                    /* stop_waiting_for_input */
  linux_scancode_to_ascii,
  NULL                     /* scancode_to_name */
};

// A single console driver, ended by the zero entry the list needs.
_DRIVER_INFO _linux_keyboard_driver_list[] = {
  { KEYDRV_LINUX, &keydrv_linux_console, TRUE },
  { 0, NULL, 0 }
};

}  // extern "C"

namespace {

// The keymap entry of KDGKBENT: two bytes and a 16-bit value, 4 bytes.
static_assert(sizeof(kbentry) == 4 && offsetof(kbentry, kb_value) == 2, "kbentry is not the kernel's layout");

// The descriptor starts at -1 and is set by linux_key_init; update, resume and suspend are reached
// through this record once it is registered.
STD_DRIVER std_keyboard = { STD_KBD, update_keyboard, resume_keyboard, suspend_keyboard, -1 };

// The kernel's key numbers (medium-raw mode) and the library's scancodes.
struct key_pair {
  unsigned char kernel;
  unsigned char code;
};

// Kernel numbers without a pair, such as 84, 85 and 89 to 95, map to 0 in kernel_to_code, and
// handle_byte drops them.
const key_pair key_pairs[] = {
  { 1, KEY_ESC },
  { 2, KEY_1 }, { 3, KEY_2 }, { 4, KEY_3 }, { 5, KEY_4 }, { 6, KEY_5 },
  { 7, KEY_6 }, { 8, KEY_7 }, { 9, KEY_8 }, { 10, KEY_9 }, { 11, KEY_0 },
  { 12, KEY_MINUS }, { 13, KEY_EQUALS }, { 14, KEY_BACKSPACE }, { 15, KEY_TAB },
  { 16, KEY_Q }, { 17, KEY_W }, { 18, KEY_E }, { 19, KEY_R }, { 20, KEY_T },
  { 21, KEY_Y }, { 22, KEY_U }, { 23, KEY_I }, { 24, KEY_O }, { 25, KEY_P },
  { 26, KEY_OPENBRACE }, { 27, KEY_CLOSEBRACE }, { 28, KEY_ENTER }, { 29, KEY_LCONTROL },
  { 30, KEY_A }, { 31, KEY_S }, { 32, KEY_D }, { 33, KEY_F }, { 34, KEY_G },
  { 35, KEY_H }, { 36, KEY_J }, { 37, KEY_K }, { 38, KEY_L },
  { 39, KEY_COLON }, { 40, KEY_QUOTE }, { 41, KEY_TILDE }, { 42, KEY_LSHIFT },
  { 43, KEY_BACKSLASH },
  { 44, KEY_Z }, { 45, KEY_X }, { 46, KEY_C }, { 47, KEY_V }, { 48, KEY_B },
  { 49, KEY_N }, { 50, KEY_M },
  { 51, KEY_COMMA }, { 52, KEY_STOP }, { 53, KEY_SLASH }, { 54, KEY_RSHIFT },
  { 55, KEY_ASTERISK }, { 56, KEY_ALT }, { 57, KEY_SPACE }, { 58, KEY_CAPSLOCK },
  { 59, KEY_F1 }, { 60, KEY_F2 }, { 61, KEY_F3 }, { 62, KEY_F4 }, { 63, KEY_F5 },
  { 64, KEY_F6 }, { 65, KEY_F7 }, { 66, KEY_F8 }, { 67, KEY_F9 }, { 68, KEY_F10 },
  { 69, KEY_NUMLOCK }, { 70, KEY_SCRLOCK },
  { 71, KEY_7_PAD }, { 72, KEY_8_PAD }, { 73, KEY_9_PAD }, { 74, KEY_MINUS_PAD },
  { 75, KEY_4_PAD }, { 76, KEY_5_PAD }, { 77, KEY_6_PAD }, { 78, KEY_PLUS_PAD },
  { 79, KEY_1_PAD }, { 80, KEY_2_PAD }, { 81, KEY_3_PAD }, { 82, KEY_0_PAD },
  { 83, KEY_DEL_PAD }, { 86, KEY_BACKSLASH2 }, { 87, KEY_F11 }, { 88, KEY_F12 },
  { 96, KEY_ENTER_PAD }, { 97, KEY_RCONTROL }, { 98, KEY_SLASH_PAD }, { 99, KEY_PRTSCR },
  { 100, KEY_ALTGR }, { 102, KEY_HOME }, { 103, KEY_UP }, { 104, KEY_PGUP },
  { 105, KEY_LEFT }, { 106, KEY_RIGHT }, { 107, KEY_END }, { 108, KEY_DOWN },
  { 109, KEY_PGDN }, { 110, KEY_INSERT }, { 111, KEY_DEL }, { 119, KEY_PAUSE },
  { 125, KEY_LWIN }, { 126, KEY_RWIN }, { 127, KEY_MENU },
};

// Linear search. 0 means no library key, which handle_byte treats as a byte to ignore.
int kernel_to_code(int kernel) {
  for (const key_pair &p : key_pairs)
    if (p.kernel == kernel)
      return p.code;
  return 0;
}

// Linear search the other way; -1 for a scancode with no pair.
int code_to_kernel(int code) {
  for (const key_pair &p : key_pairs)
    if (p.code == code)
      return p.kernel;
  return -1;
}

// The shift-state flag of a modifier key (scancode KEY_MODIFIERS and up).
int modifier_flag(int code) {
  switch (code) {
    case KEY_LSHIFT: case KEY_RSHIFT: return KB_SHIFT_FLAG;
    case KEY_LCONTROL: case KEY_RCONTROL: return KB_CTRL_FLAG;
    case KEY_ALT: case KEY_ALTGR: return KB_ALT_FLAG;
    case KEY_LWIN: return KB_LWIN_FLAG;
    case KEY_RWIN: return KB_RWIN_FLAG;
    case KEY_MENU: return KB_MENU_FLAG;
    case KEY_SCRLOCK: return KB_SCROLOCK_FLAG;
    case KEY_NUMLOCK: return KB_NUMLOCK_FLAG;
    case KEY_CAPSLOCK: return KB_CAPSLOCK_FLAG;
  }
  return 0;
}

// These flags are set on press and cleared on release, while the lock flags (scroll, num, caps)
// are instead toggled on press.
const int held_modifiers =
    KB_SHIFT_FLAG | KB_CTRL_FLAG | KB_ALT_FLAG | KB_LWIN_FLAG | KB_RWIN_FLAG | KB_MENU_FLAG;

// The character of a key from the console's key map for the shift state.
int key_ascii(int kernel, int code) {
  // Index of the console key-map table: shift adds 1, AltGr 2, Ctrl 4 and Alt 8, so Shift+Ctrl
  // asks for table 5.
  int table = 0;
  if (key[KEY_LSHIFT] || key[KEY_RSHIFT]) table |= 1;
  if (key[KEY_ALTGR]) table |= 2;
  if (key[KEY_LCONTROL] || key[KEY_RCONTROL]) table |= 4;
  if (key[KEY_ALT]) table |= 8;

  struct kbentry entry;
  entry.kb_table = table;
  entry.kb_index = kernel;
  // Preset so that a failed ioctl reads as no mapping.
  entry.kb_value = K_NOSUCHMAP;
  ioctl(std_keyboard.fd, KDGKBENT, &entry);

  // Alt makes every key give 0, and Backspace and Enter give fixed codes, whatever the map holds.
  if (key[KEY_ALT])
    return 0;
  if (code == KEY_BACKSPACE)
    return 8;
  if (code == KEY_ENTER || code == KEY_ENTER_PAD)
    return '\r';
  if (entry.kb_value == K_NOSUCHMAP)
    return 0;

  int ascii = KVAL(entry.kb_value);
  switch (KTYP(entry.kb_value)) {
    case KT_LETTER:
      // Caps Lock flips the case bit: 'a' (0x61) becomes 'A' (0x41).
      return (_key_shifts & KB_CAPSLOCK_FLAG) ? (ascii ^ 0x20) : ascii;
    case KT_LATIN:
    case KT_ASCII:
      return ascii;
    case KT_PAD:
      if (_key_shifts & KB_NUMLOCK_FLAG) {
        // The pad value indexes this string: value 3 gives '3', value 14 gives '\r'. The bound
        // drops the terminator, leaving indices 0 to 16.
        static const char pad[] = "0123456789+-*/\r,.";
        if (ascii >= 0 && ascii < (int)sizeof(pad) - 1)
          return pad[ascii];
      }
      return _key_shifts & held_modifiers;
    default:
      return _key_shifts & held_modifiers;
  }
}

void handle_byte(unsigned char byte) {
  // The low 7 bits are the kernel key number and the top bit marks a release, so 0x9E is the
  // release of key 30 (A).
  int kernel = byte & 0x7F;
  bool press = !(byte & 0x80);
  int code = kernel_to_code(kernel);
  if (!code)
    return;

  if (code >= KEY_MODIFIERS) {
    int flag = modifier_flag(code);
    if (press) {
      if (flag & held_modifiers)
        _key_shifts |= flag;
      else if (key_led_flag)
        _key_shifts ^= flag;
      // A modifier press passes -1 as its character.
      _handle_key_press(-1, code);
    } else {
      if (flag & held_modifiers)
        _key_shifts &= ~flag;
      _handle_key_release(code);
    }
    return;
  }

  if (!press) {
    _handle_key_release(code);
    return;
  }

  // Ctrl+Alt+Del or Ctrl+Alt+End ends the program.
  if ((code == KEY_DEL || code == KEY_END) && three_finger_flag &&
      (_key_shifts & KB_CTRL_FLAG) && (_key_shifts & KB_ALT_FLAG))
    kill(main_pid, SIGTERM);

  _handle_key_press(key_ascii(kernel, code), code);
}

int update_keyboard() {
  // Returns 1 only when bytes were read and handled.
  if (resume_count <= 0)
    return 0;

  fd_set set;
  FD_ZERO(&set);
  FD_SET(std_keyboard.fd, &set);
  struct timeval no_wait = { 0, 0 };
  // A zero timeout makes select a check that never blocks.
  if (select(std_keyboard.fd + 1, &set, NULL, NULL, &no_wait) <= 0)
    return 0;

  unsigned char buf[128];
  // At most 128 bytes per call; each byte is one press or release.
  ssize_t got = read(std_keyboard.fd, buf, sizeof(buf));
  if (got < 1)
    return 0;
  for (ssize_t i = 0; i < got; i++)
    handle_byte(buf[i]);
  return 1;
}

void resume_keyboard() {
  // Only the first resume switches the console to raw termios and medium-raw mode; nested calls
  // only count.
  if (resume_count == 0) {
    tcsetattr(std_keyboard.fd, TCSANOW, &__al_linux_work_termio);
    ioctl(std_keyboard.fd, KDSKBMODE, K_MEDIUMRAW);
  }
  resume_count++;
}

void suspend_keyboard() {
  resume_count--;
  // Only the last suspend restores the startup settings.
  if (resume_count == 0) {
    tcsetattr(std_keyboard.fd, TCSANOW, &__al_linux_startup_termio);
    ioctl(std_keyboard.fd, KDSKBMODE, startup_kbmode);
  }
  // Every suspend releases all held keys, so none stays down while input is not read.
  for (int i = 0; i < KEY_MAX; i++)
    if (key[i])
      _handle_key_release(i);
}

int linux_key_init() {
  // A descriptor of its own, so closing it at exit leaves the library's console descriptor open.
  std_keyboard.fd = dup(__al_linux_console_fd);

  // No input processing, 8-bit characters, and VMIN and VTIME of 0, so read returns at once with
  // whatever is waiting.
  __al_linux_work_termio.c_iflag = 0;
  __al_linux_work_termio.c_cflag = CS8;
  __al_linux_work_termio.c_lflag = 0;
  __al_linux_work_termio.c_cc[VMIN] = 0;
  __al_linux_work_termio.c_cc[VTIME] = 0;
  // Read before any mode change, so suspend can restore it.
  ioctl(std_keyboard.fd, KDGKBMODE, &startup_kbmode);

  resume_count = 0;
  main_pid = getpid();

  // Refused while there is no descriptor: then no key is ever read.
  __al_linux_add_standard_driver(&std_keyboard);
  return 0;
}

void linux_key_exit() {
  ioctl(std_keyboard.fd, KDSETLED, 8);
  __al_linux_remove_standard_driver(&std_keyboard);
  close(std_keyboard.fd);
}

void linux_set_leds(int leds) {
  int val = 0;
  // Each lock flag maps to its console LED bit; the other flags are ignored.
  if (leds & KB_SCROLOCK_FLAG) val |= LED_SCR;
  if (leds & KB_NUMLOCK_FLAG) val |= LED_NUM;
  if (leds & KB_CAPSLOCK_FLAG) val |= LED_CAP;
  ioctl(std_keyboard.fd, KDSETLED, val);
}

// The repeat rate is not set.
void linux_set_rate(int, int) {}

// Uses the unshifted table 0. Enter is fixed to '\r', and only letter, Latin and ASCII entries
// give a character; anything else, or a failed ioctl, gives 0.
int linux_scancode_to_ascii(int scancode) {
  int kernel = code_to_kernel(scancode);
  if (kernel < 0)
    return 0;
  if (scancode == KEY_ENTER)
    return '\r';
  struct kbentry entry;
  entry.kb_table = 0;
  entry.kb_index = kernel;
  entry.kb_value = K_NOSUCHMAP;
  if (ioctl(std_keyboard.fd, KDGKBENT, &entry) != 0)
    return 0;
  switch (KTYP(entry.kb_value)) {
    case KT_LETTER:
    case KT_LATIN:
    case KT_ASCII:
      return KVAL(entry.kb_value);
  }
  return 0;
}

}  // namespace
