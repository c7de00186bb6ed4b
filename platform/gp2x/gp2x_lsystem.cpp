// The handheld's Linux console system driver: the library's Linux system
// driver with the handheld's driver lists, its register mappings and
// messages that go to the trace log. Linked ahead of the library, this
// record takes the place of the library's own.
#include "gp2x.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

extern "C" {

_DRIVER_INFO __allegro_linux_gp2x_graphics_driver_list[] = {
  { GP2X_DRIVER_ID, &gfx_gp2x, TRUE },
  { 0, NULL, 0 }
};

_DRIVER_INFO __allegro_linux_gp2x_joystick_driver_list[] = {
  { GP2X_DRIVER_ID, &joystick_gp2x, TRUE },
  { 0, &joystick_none, TRUE },
  { 0, NULL, 0 }
};

_DRIVER_INFO *get_gp2x_graphics_driver_list(void) { return __allegro_linux_gp2x_graphics_driver_list; }
_DRIVER_INFO *get_gp2x_joystick_driver_list(void) { return __allegro_linux_gp2x_joystick_driver_list; }

static _DRIVER_INFO *get_gfx_driver_list(void) { return _unix_gfx_driver_list; }
static _DRIVER_INFO *get_digi_driver_list(void) { return _unix_digi_driver_list; }
static _DRIVER_INFO *get_midi_driver_list(void) { return _unix_midi_driver_list; }
static _DRIVER_INFO *get_keyboard_driver_list(void) { return _linux_keyboard_driver_list; }
static _DRIVER_INFO *get_mouse_driver_list(void) { return _linux_mouse_driver_list; }
static _DRIVER_INFO *get_timer_driver_list(void) { return _linux_timer_driver_list; }
static _DRIVER_INFO *get_joystick_driver_list(void) { return _linux_joystick_driver_list; }

static int sys_linux_init(void);
static void sys_linux_exit(void);
static void sys_linux_message(const char *msg);

/* The desktop queries open the host's frame-buffer device; the simulated
   console's program must never do that, so they stay out of the sim build. */
#ifdef QUILLMOOR_SIM
#define GP2X_DESKTOP_DEPTH NULL
#define GP2X_DESKTOP_RESOLUTION NULL
#else
// The library's header declares these two outside its C linkage block;
// name the C symbols directly.
int gp2x_fb_color_depth(void) __asm__("__al_linux_get_fb_color_depth");
int gp2x_fb_resolution(int *width, int *height) __asm__("__al_linux_get_fb_resolution");
#define GP2X_DESKTOP_DEPTH gp2x_fb_color_depth
#define GP2X_DESKTOP_RESOLUTION gp2x_fb_resolution
#endif

}  // extern "C"

// The library's header declares this record outside any linkage block;
// a variable's symbol is the plain name either way.
SYSTEM_DRIVER system_linux = {
  SYSTEM_LINUX,
  empty_string,
  empty_string,
  "Linux console",
  sys_linux_init,
  sys_linux_exit,
  _unix_get_executable_name,
  _unix_find_resource,
  NULL,                     /* set_window_title */
  NULL,                     /* set_close_button_callback */
  sys_linux_message,
  NULL,                     /* assert */
  NULL,                     /* save_console_state */
  NULL,                     /* restore_console_state */
  NULL,                     /* create_bitmap */
  NULL,                     /* created_bitmap */
  NULL,                     /* create_sub_bitmap */
  NULL,                     /* created_sub_bitmap */
  NULL,                     /* destroy_bitmap */
  NULL,                     /* read_hardware_palette */
  NULL,                     /* set_palette_range */
  NULL,                     /* get_vtable */
  __al_linux_set_display_switch_mode,
  __al_linux_display_switch_lock,
  GP2X_DESKTOP_DEPTH,
  GP2X_DESKTOP_RESOLUTION,
  NULL,                     /* get_gfx_safe_mode */
  _unix_yield_timeslice,
  _unix_create_mutex,
  _unix_destroy_mutex,
  _unix_lock_mutex,
  _unix_unlock_mutex,
  get_gfx_driver_list,
  get_digi_driver_list,
  get_midi_driver_list,
  get_keyboard_driver_list,
  get_mouse_driver_list,
  get_joystick_driver_list,
  get_timer_driver_list
};

extern "C" {

int __al_linux_have_ioperms = 0;

}  // extern "C"

namespace {

typedef void (*sig_handler_t)(int);

// The emergency-exit signals, in the order they are taken over.
const int trapped_signals[] = { SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM, SIGINT, SIGQUIT };
const int num_trapped = sizeof(trapped_signals) / sizeof(trapped_signals[0]);
sig_handler_t old_handlers[num_trapped];

// Shuts the library down cleanly before the signal takes its course.
void signal_handler(int num) {
  allegro_exit();
  fprintf(stderr, "Shutting down Allegro due to signal #%d\n", num);
  raise(num);
}

// The longest piece the trace log takes in one write.
const size_t trace_piece = 500;

}  // namespace

extern "C" {

static int sys_linux_init(void) {
  _unix_read_os_type();
  if (os_type != OSTYPE_LINUX)
    return -1;

  // The handheld's lists; no console switching at all.
  system_linux.joystick_drivers = get_gp2x_joystick_driver_list;
  system_linux.gfx_drivers = get_gp2x_graphics_driver_list;
  system_linux.set_display_switch_mode = NULL;
  system_linux.display_switch_lock = NULL;

  // Only opening /dev/mem needs root; every mapping afterwards goes
  // through the descriptor opened here.
  __al_linux_have_ioperms = !seteuid(0);
  __al_linux_have_ioperms &= !__al_linux_init_memory();
  int dropped = seteuid(getuid());
  (void)dropped;

  if (__allegro_linux_gp2x_init() != 0) {
    // Give the /dev/mem descriptor back; allegro_error says why.
    __al_linux_shutdown_memory();
    return -1;
  }

  _unix_driver_lists_init();
  if (_unix_gfx_driver_list)
    _driver_list_append_list(&_unix_gfx_driver_list, _linux_gfx_driver_list);
  _unix_load_modules(SYSTEM_LINUX);

  for (int i = 0; i < num_trapped; i++)
    old_handlers[i] = signal(trapped_signals[i], signal_handler);

  _unix_bg_man = &_bg_man_pthreads;
  if (_unix_bg_man->init() != 0 ||
      _unix_bg_man->register_func(__al_linux_update_standard_drivers) != 0) {
    sys_linux_exit();
    return -1;
  }

  set_display_switch_mode(SWITCH_PAUSE);
  return 0;
}

static void sys_linux_exit(void) {
  _unix_bg_man->exit();

  for (int i = 0; i < num_trapped; i++)
    signal(trapped_signals[i], old_handlers[i]);

  _unix_unload_modules();
  _unix_driver_lists_shutdown();
  __al_linux_shutdown_memory();
}

static void sys_linux_message(const char *msg) {
  char *tmp = static_cast<char *>(_AL_MALLOC_ATOMIC(ALLEGRO_MESSAGE_SIZE));
  const char *text = uconvert(msg, U_CURRENT, tmp, U_ASCII, ALLEGRO_MESSAGE_SIZE);
  size_t n = strlen(text);

  if (n < trace_piece) {
    al_trace("%s", text);
  } else {
    char piece[trace_piece + 1];
    for (size_t at = 0; at < n; at += trace_piece) {
      size_t len = n - at < trace_piece ? n - at : trace_piece;
      memcpy(piece, text + at, len);
      piece[len] = '\0';
      al_trace("%s", piece);
    }
  }

  _AL_FREE(tmp);
}

}  // extern "C"
