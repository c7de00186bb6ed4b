// Power-on and the console's own thread: the input script run by time and,
// with a display, the LCD window.
//
// Settings, read at power-on (the first open of /dev/mem):
//   GP2X_SIM_DISPLAY  window | none (default: window when DISPLAY is set)
//   GP2X_SIM_SCALE    window scale, 1 to 8 (default 2)
//   GP2X_SIM_SCRIPT   input script (see script.cpp)
//   GP2X_SIM_SHOT_DIR folder for the script's relative shot files: one
//                     that is there, and writable when the script shoots
//   GP2X_SIM_FAIL     injected faults: mem, map-gpio, map-blit, map-vram,
//                     fb0, fb1, fb0-info, fb1-info, fb0-map, fb1-map
//   GP2X_SIM_TIME     seconds since the epoch that time() answers
//   GP2X_SIM_REPORT   file that gets the console's counters when the
//                     program ends (exit, the script's exit, the window);
//                     made at power-on when it is not there
// A bad setting or script, or one the console cannot use (a window that
// cannot be opened too), ends the process there with status 2. A program
// that ends with a failure status after writing to its trace log gets one
// line naming the log.
//
// Host keys in the window (latched: each tap is seen by one poll, input.cpp):
//   arrows = stick (two at once for a diagonal)
//   B X Y A R L = the buttons of those names, S = Select, Enter = Start,
//   - = Vol Down, = (or +) = Vol Up, C = Click
#include "gp2x_sim.h"
#include "sim_internal.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace gp2x_sim {
namespace {

const char WINDOW_TITLE[] =
    "Quillmoor2X console | arrows: stick | B X Y A R L | S: Select | Enter: Start | "
    "-/=: Vol Down/Up | C: Click";

int64_t mono_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const char *env(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::atomic<int64_t> power_on_ns{0};
std::atomic<bool> on{false};
std::mutex power_mu;

std::vector<Command> script;
std::string shot_dir;
int scale = 2;

std::thread sim_thread;
std::mutex run_mu;
std::condition_variable run_cv;
bool stop_requested;

// While the window is open its thread waits for SDL's events, not on
// run_cv: a stop then comes as an event of our own. sdl_mu keeps SDL up
// while one is pushed.
std::mutex sdl_mu;
bool sdl_up;
Uint32 wake_event = static_cast<Uint32>(-1);

std::string report_path;

// Opens the report's file for writing without waiting on a FIFO; made
// when it is not there.
int open_report(int flags) {
  return open(report_path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | flags, 0666);
}

// One "name value" line per counter.
void write_report() {
  if (report_path.empty()) return;
  int fd = open_report(O_TRUNC);
  FILE *f = fd < 0 ? nullptr : fdopen(fd, "w");
  if (!f) {
    if (fd >= 0) close(fd);
    return;
  }
  std::fprintf(f, "blit-ops %lu\nblit-refusals %lu\nblit-busy-writes %lu\nunaligned-accesses %lu\n",
               gp2x_sim_blit_ops(), gp2x_sim_blit_refusals(), gp2x_sim_blit_busy_writes(),
               gp2x_sim_unaligned_accesses());
  std::fprintf(f, "descriptors %d\ninheritable-descriptors %d\nmappings %d\n",
               gp2x_sim_open_descriptors(), gp2x_sim_inheritable_descriptors(),
               gp2x_sim_live_mappings());
  std::fclose(f);
}

// Ends the program at once with status `code`, without its own shut-down.
[[noreturn]] void end_program(int code) {
  write_report();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

[[noreturn]] void die(const std::string &msg) {
  std::fprintf(stderr, "gp2x-sim: %s\n", msg.c_str());
  std::fflush(stderr);
  _exit(2);
}

// The library's trace log, where the program's messages go (ALLEGRO_TRACE,
// else allegro.log in the folder it started in), as it was at power-on.
std::string trace_path;
struct stat trace_before;
bool trace_was_there;

// The program itself says nothing on the terminal: when it ends with a
// failure and its trace log got something, the console says where.
void point_at_trace(int status, void *) {
  struct stat st;
  if (status == 0 || stat(trace_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
  if (trace_was_there && st.st_size == trace_before.st_size &&
      st.st_mtim.tv_sec == trace_before.st_mtim.tv_sec && st.st_mtim.tv_nsec == trace_before.st_mtim.tv_nsec)
    return;
  std::fprintf(stderr, "gp2x-sim: the program ended with status %d; its messages are in %s\n", status & 255,
               trace_path.c_str());
}

void watch_trace() {
  const char *t = std::getenv("ALLEGRO_TRACE");
  trace_path = t ? t : "allegro.log";
  if (trace_path.empty()) return;
  if (trace_path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return;
    trace_path = std::string(cwd) + "/" + trace_path;
  }
  trace_was_there = stat(trace_path.c_str(), &trace_before) == 0;
  on_exit(point_at_trace, nullptr);
}

void stop_thread() {
  {
    std::lock_guard<std::mutex> lock(run_mu);
    stop_requested = true;
  }
  run_cv.notify_all();
  {
    std::lock_guard<std::mutex> lock(sdl_mu);
    if (sdl_up && wake_event != static_cast<Uint32>(-1)) {
      SDL_Event e;
      SDL_zero(e);
      e.type = wake_event;
      SDL_PushEvent(&e);
    }
  }
  if (!sim_thread.joinable()) return;
  if (sim_thread.get_id() == std::this_thread::get_id())
    sim_thread.detach();
  else
    sim_thread.join();
}

void take_shot(const std::string &file) {
  std::string path = file;
  if (!file.empty() && file[0] != '/' && !shot_dir.empty()) path = shot_dir + "/" + file;
  gp2x_sim_write_png(path.c_str());
}

// A shot or the exit: the script's inputs were queued at power-on.
void run_command(const Command &c) {
  if (c.kind == Command::SHOT)
    take_shot(c.file);
  else if (c.kind == Command::EXIT)
    end_program(c.code);
}

// The window and the keys; everything SDL stays on the console's thread.
// The window shows a new picture only when what the LCD is made from has
// changed; in between it waits for events.
class Window {
 public:
  // False, with why in *why, when the window cannot be opened.
  bool open(std::string *why) {
    why_ = why;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A desktop window only: never a driver that takes the host's display
    // hardware. SDL_VIDEODRIVER still chooses when it is set.
    std::string drivers = std::getenv("WAYLAND_DISPLAY") ? "wayland,x11" : "x11";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    // The window's own framebuffer. Otherwise SDL first tries OpenGL and
    // loads a GL driver, whose static objects exit() destroys before this
    // thread has stopped: an exit while the window opened crashed or hung.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("SDL");
    {
      std::lock_guard<std::mutex> lock(sdl_mu);
      sdl_up = true;
      wake_event = SDL_RegisterEvents(1);
    }
    win_ = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                            GP2X_SIM_LCD_W * scale, GP2X_SIM_LCD_H * scale, 0);
    if (!win_) return fail("window");
    ren_ = SDL_CreateRenderer(win_, -1, SDL_RENDERER_SOFTWARE);
    if (!ren_) return fail("renderer");
    tex_ = SDL_CreateTexture(ren_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                             GP2X_SIM_LCD_W, GP2X_SIM_LCD_H);
    if (!tex_) return fail("texture");
    return true;
  }

  bool is_open() const { return win_ != nullptr; }

  void close() {
    if (tex_) SDL_DestroyTexture(tex_);
    if (ren_) SDL_DestroyRenderer(ren_);
    if (win_) SDL_DestroyWindow(win_);
    tex_ = nullptr;
    ren_ = nullptr;
    win_ = nullptr;
    release_keys();
    std::lock_guard<std::mutex> lock(sdl_mu);
    sdl_up = false;
    SDL_Quit();  // also frees the hints and SDL's own state
  }

  // Waits for events until the time `until` (since power-on) and handles
  // those that came; a stop wakes it with an event of its own.
  void wait(int64_t until) {
    int64_t left = until - ns_since_power_on();
    // Rounded up: waking before `until` would only wait again.
    int ms = left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, ms)) return;
    do handle(e);
    while (win_ && SDL_PollEvent(&e));
    if (repaint_) repaint();
  }

  // Shows the LCD picture if it changed since it was last shown.
  void look() {
    if (!win_ || !lcd_take(&source_)) return;
    lcd_picture(source_, rgb_);
    SDL_UpdateTexture(tex_, nullptr, rgb_, 3 * GP2X_SIM_LCD_W);
    repaint();
  }

 private:
  // Closing the window switches the console off: the program ends at once,
  // as the handheld's would, without its own shut-down. Left running
  // unseen, it could only be stopped from a terminal.
  void handle(const SDL_Event &e) {
    if (e.type == SDL_QUIT ||
        (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
      close();
      end_program(0);
    }
    if (e.type == SDL_WINDOWEVENT) {
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST: release_keys(); break;
        // The window's contents may be gone: shown again from the texture.
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: repaint_ = true; break;
        default: break;
      }
    }
    if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && !e.key.repeat)
      key(e.key.keysym.sym, e.type == SDL_KEYDOWN);
  }

  void repaint() {
    repaint_ = false;
    if (!source_.taken) return;  // nothing to show yet
    SDL_RenderClear(ren_);
    SDL_RenderCopy(ren_, tex_, nullptr, nullptr);
    SDL_RenderPresent(ren_);
  }

  bool fail(const char *what) {
    const char *display = env("DISPLAY");
    *why_ = std::string("cannot open the window (") + what + ": " + SDL_GetError() +
            (display ? std::string(", DISPLAY '") + display + "'" : std::string(", no DISPLAY")) +
            "); GP2X_SIM_DISPLAY=none runs without one";
    close();
    return false;
  }

  void key(SDL_Keycode k, bool down) {
    static const struct {
      SDL_Keycode key;
      int button;
    } map[] = {
        {SDLK_b, GP2X_SIM_B},          {SDLK_x, GP2X_SIM_X},           {SDLK_y, GP2X_SIM_Y},
        {SDLK_a, GP2X_SIM_A},          {SDLK_r, GP2X_SIM_R},           {SDLK_l, GP2X_SIM_L},
        {SDLK_s, GP2X_SIM_SELECT},     {SDLK_RETURN, GP2X_SIM_START},  {SDLK_KP_ENTER, GP2X_SIM_START},
        {SDLK_MINUS, GP2X_SIM_VOLDOWN}, {SDLK_KP_MINUS, GP2X_SIM_VOLDOWN},
        {SDLK_EQUALS, GP2X_SIM_VOLUP}, {SDLK_PLUS, GP2X_SIM_VOLUP},    {SDLK_KP_PLUS, GP2X_SIM_VOLUP},
        {SDLK_c, GP2X_SIM_CLICK},
    };
    for (const auto &m : map)
      if (m.key == k) queue_button(SRC_KEYS, m.button, down, ns_since_power_on());
    switch (k) {
      case SDLK_UP: up_ = down; break;
      case SDLK_DOWN: down_ = down; break;
      case SDLK_LEFT: left_ = down; break;
      case SDLK_RIGHT: right_ = down; break;
      default: return;
    }
    int v = up_ == down_ ? 0 : up_ ? -1 : 1;
    int h = left_ == right_ ? 0 : left_ ? -1 : 1;
    static const int dirs[3][3] = {
        {GP2X_SIM_UP_LEFT, GP2X_SIM_UP, GP2X_SIM_UP_RIGHT},
        {GP2X_SIM_LEFT, GP2X_SIM_CENTRE, GP2X_SIM_RIGHT},
        {GP2X_SIM_DOWN_LEFT, GP2X_SIM_DOWN, GP2X_SIM_DOWN_RIGHT},
    };
    queue_stick(SRC_KEYS, dirs[v + 1][h + 1], ns_since_power_on());
  }

  void release_keys() {
    const int64_t now = ns_since_power_on();
    for (int b = 0; b < GP2X_SIM_BUTTONS; ++b) queue_button(SRC_KEYS, b, false, now);
    queue_stick(SRC_KEYS, GP2X_SIM_CENTRE, now);
    up_ = down_ = left_ = right_ = false;
  }

  SDL_Window *win_ = nullptr;
  SDL_Renderer *ren_ = nullptr;
  SDL_Texture *tex_ = nullptr;
  bool up_ = false, down_ = false, left_ = false, right_ = false;
  bool repaint_ = false;
  std::string *why_ = nullptr;
  LcdSource source_;
  unsigned char rgb_[3 * GP2X_SIM_LCD_W * GP2X_SIM_LCD_H];
};

// The power-on waits for the window to be open, or for why it cannot be.
std::mutex opening_mu;
std::condition_variable opening_cv;
bool opening_done;
std::string opening_refusal;

void opened(const std::string &why) {
  {
    std::lock_guard<std::mutex> lock(opening_mu);
    opening_done = true;
    opening_refusal = why;
  }
  opening_cv.notify_all();
}

// Why the window did not open; empty once it is open.
std::string wait_for_window() {
  std::unique_lock<std::mutex> lock(opening_mu);
  opening_cv.wait(lock, [] { return opening_done; });
  return opening_refusal;
}

// The script runs by time; the window looks for a new picture 60 times a
// second, as the LCD refreshes, and otherwise waits for events.
void thread_main(bool want_window) {
  static Window window;
  if (want_window) {
    std::string why;
    const bool open = window.open(&why);
    opened(why);
    if (!open) return;
  }
  constexpr int64_t FRAME = 1000000000 / 60;
  int64_t next_frame = ns_since_power_on();
  size_t next = 0;
  std::unique_lock<std::mutex> lock(run_mu);
  while (!stop_requested) {
    lock.unlock();
    int64_t now = ns_since_power_on();
    while (next < script.size() && script[next].at_ms * 1000000 <= now) run_command(script[next++]);
    int64_t wake = next < script.size() ? script[next].at_ms * 1000000 : INT64_MAX;
    if (window.is_open()) {
      if (now >= next_frame) {
        window.look();
        next_frame += FRAME;
        if (next_frame < now) next_frame = now + FRAME;
      }
      window.wait(std::min(wake, next_frame));
      lock.lock();
      continue;
    }
    lock.lock();
    if (wake == INT64_MAX) break;  // nothing left to do
    int64_t wait = std::max<int64_t>(wake - ns_since_power_on(), 0);
    run_cv.wait_for(lock, std::chrono::nanoseconds(wait), [] { return stop_requested; });
  }
  lock.unlock();
  window.close();
}

// Why the shot folder cannot serve: not there, not a folder, or not one to
// write into when the script takes shots there. Empty when it serves.
std::string shot_dir_refusal() {
  struct stat st;
  if (stat(shot_dir.c_str(), &st) != 0) return "cannot use folder '" + shot_dir + "': " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "'" + shot_dir + "' is not a folder";
  const bool shoots_there = std::any_of(script.begin(), script.end(), [](const Command &c) {
    return c.kind == Command::SHOT && !c.file.empty() && c.file[0] != '/';
  });
  if (shoots_there && access(shot_dir.c_str(), W_OK | X_OK) != 0)
    return "cannot write into folder '" + shot_dir + "': " + std::strerror(errno);
  return "";
}

}  // namespace

int64_t ns_since_power_on() {
  if (!on.load()) return 0;
  return mono_ns() - power_on_ns.load();
}

void power_on() {
  std::lock_guard<std::mutex> lock(power_mu);
  if (on.load()) return;

  if (const char *f = env("GP2X_SIM_FAIL")) {
    unsigned mask;
    std::string bad;
    if (!parse_faults(f, &mask, &bad)) die("GP2X_SIM_FAIL: unknown fault '" + bad + "'");
    set_fault_mask(mask);
  }
  bool window = env("DISPLAY") != nullptr;
  if (const char *d = env("GP2X_SIM_DISPLAY")) {
    if (std::strcmp(d, "window") == 0)
      window = true;
    else if (std::strcmp(d, "none") == 0)
      window = false;
    else
      die(std::string("GP2X_SIM_DISPLAY: unknown display '") + d + "' (window or none)");
  }
  if (const char *s = env("GP2X_SIM_SCALE")) {
    if (std::strlen(s) != 1 || s[0] < '1' || s[0] > '8')
      die(std::string("GP2X_SIM_SCALE: bad number '") + s + "' (1 to 8)");
    scale = s[0] - '0';
  }
  if (const char *t = env("GP2X_SIM_TIME")) {
    time_t seconds;
    if (!fixed_time(t, &seconds)) die(std::string("GP2X_SIM_TIME: bad number '") + t + "'");
  }
  const char *path = env("GP2X_SIM_SCRIPT");
  if (path) {
    std::string msg;
    if (!parse_script(path, &script, &msg)) die(msg);
    // The inputs go to the latch; the thread keeps the shots and the exit.
    queue_script(script);
    script.erase(std::remove_if(script.begin(), script.end(),
                                [](const Command &c) { return c.kind != Command::SHOT && c.kind != Command::EXIT; }),
                 script.end());
  }
  if (const char *d = env("GP2X_SIM_SHOT_DIR")) {
    shot_dir = d;
    const std::string why = shot_dir_refusal();
    if (!why.empty()) die("GP2X_SIM_SHOT_DIR: " + why);
  }
  // Last: the only setting whose check leaves a file behind.
  if (const char *r = env("GP2X_SIM_REPORT")) {
    report_path = r;
    int fd = open_report(0);
    if (fd < 0)
      die("GP2X_SIM_REPORT: cannot write '" + report_path +
          "': " + (errno == ENXIO ? "a FIFO with no reader" : std::strerror(errno)));
    close(fd);
    std::atexit(write_report);
  }

  watch_trace();
  power_on_ns.store(mono_ns());
  on.store(true);
  if (window || path) {
    sim_thread = std::thread(thread_main, window);
    if (window) {
      const std::string why = wait_for_window();
      if (!why.empty()) {
        sim_thread.join();
        die(why);
      }
    }
    std::atexit(stop_thread);
  }
  // Headless with no script, only a test's own calls press anything: said
  // to someone watching at a terminal.
  if (!window && !path && isatty(2))
    std::fprintf(stderr,
                 "gp2x-sim: no window and no script, so nothing will press a button "
                 "(GP2X_SIM_SCRIPT=FILE plays a script; a DISPLAY opens the window)\n");
}

}  // namespace gp2x_sim

extern "C" void gp2x_sim_reset(void) {
  using namespace gp2x_sim;
  {
    std::lock_guard<std::mutex> lock(device_mutex());
    reset_devices();
  }
  reset_inputs();
  set_fault_mask(0);
}
