// The handheld's Linux console system driver: the library's Linux system
// driver with the handheld's driver lists, its register mappings and
// messages that go to the trace log. Linked ahead of the library, this
// record takes the place of the library's own.
#include "gp2x.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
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
static void sys_linux_yield_timeslice(void);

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
  sys_linux_yield_timeslice,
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

// The emergency-exit signals, in the order they are taken over. One that
// was ignored when the program started stays ignored.
const int trapped_signals[] = { SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM, SIGINT, SIGQUIT };
const int num_trapped = sizeof(trapped_signals) / sizeof(trapped_signals[0]);
struct sigaction old_actions[num_trapped];
bool taken_over[num_trapped];

// A termination signal is only noted where it lands: the library is shut
// down on the main thread, at its next rest, where it holds no lock (a
// signal can land in the middle of a driver's register access or the C
// library's own locks). Should that rest not come within the bound, the
// signal's own action ends the program all the same.
volatile sig_atomic_t pending_signal = 0;
pthread_t main_thread;
const long bound_us = 900 * 1000;

bool is_termination(int num) { return num == SIGTERM || num == SIGINT || num == SIGQUIT; }

void give_handlers_back() {
  for (int i = 0; i < num_trapped; i++)
    if (taken_over[i]) sigaction(trapped_signals[i], &old_actions[i], NULL);
}

// Ends the program by the signal's default action.
void die_by(int num) {
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(num, &dfl, NULL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, num);
  pthread_sigmask(SIG_UNBLOCK, &only, NULL);
  raise(num);
  _exit(128 + num);
}

// The bound has passed. The main thread takes it, so that a save that
// holds signals off is not torn.
void bound_passed(int) {
  if (!pthread_equal(pthread_self(), main_thread)) {
    pthread_kill(main_thread, SIGALRM);
    return;
  }
  die_by(pending_signal);
}

// Only async-signal-safe calls here.
void signal_handler(int num) {
  if (!is_termination(num)) {
    // A fault of the program's own ends it at once: the previous
    // handlers back, and the signal again.
    give_handlers_back();
    raise(num);
    return;
  }
  if (pending_signal)
    return;
  pending_signal = num;
  struct sigaction bound;
  memset(&bound, 0, sizeof bound);
  bound.sa_handler = bound_passed;
  sigfillset(&bound.sa_mask);
  sigaction(SIGALRM, &bound, NULL);
  struct itimerval after;
  memset(&after, 0, sizeof after);
  after.it_value.tv_usec = bound_us;
  setitimer(ITIMER_REAL, &after, NULL);
}

void take_over_signals() {
  struct sigaction ours;
  memset(&ours, 0, sizeof ours);
  ours.sa_handler = signal_handler;
  sigemptyset(&ours.sa_mask);
  for (int i = 0; i < num_trapped; i++)
    if (is_termination(trapped_signals[i]))
      sigaddset(&ours.sa_mask, trapped_signals[i]);
  ours.sa_flags = SA_RESTART;
  main_thread = pthread_self();
  for (int i = 0; i < num_trapped; i++) {
    sigaction(trapped_signals[i], NULL, &old_actions[i]);
    taken_over[i] = old_actions[i].sa_handler != SIG_IGN;
    if (taken_over[i])
      sigaction(trapped_signals[i], &ours, NULL);
  }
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

  take_over_signals();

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
  give_handlers_back();
  _unix_unload_modules();
  _unix_driver_lists_shutdown();
  __al_linux_shutdown_memory();

  // A termination signal noted meanwhile ends the program now, with the
  // console set back.
  if (pending_signal) {
    fprintf(stderr, "Shutting down Allegro due to signal #%d\n", (int)pending_signal);
    die_by(pending_signal);
  }
}

// Every rest of the main loop and the screens comes here: where a noted
// termination signal shuts the library down.
static void sys_linux_yield_timeslice(void) {
  if (pending_signal && pthread_equal(pthread_self(), main_thread))
    allegro_exit();
  _unix_yield_timeslice();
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
