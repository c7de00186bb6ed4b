// The input script: its errors, the latch on the controls, shots and exit;
// and the window, which shows the LCD when it changes and takes keys.
// Power-on happens once per process, so each run of the console is a
// child process of its own (death-test style "threadsafe" starts it afresh).
#include "death_style.h"
#include "sim_fixture.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <png.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path) << text;
}

uint32_t io(uint32_t off) { return gp2x_sim_read(GP2X_IO_PHYS + off, 2); }

bool b_held() { return !(io(0x1184) & (1u << 13)); }
bool click_held() { return !(io(0x1186) & (1u << 11)); }

// Waits (at most 10 s) for a press, of the script's buttons or of the
// window's keys, to show on ports C and D, which leave the latch alone.
void wait_for(bool (*held)()) {
  for (int i = 0; i < 1000 && !held(); ++i) usleep(10000);
}

// In the child: powers the console on with a script.
void power_on_with(const std::string &script) {
  setenv("GP2X_SIM_DISPLAY", "none", 1);
  setenv("GP2X_SIM_SCRIPT", script.c_str(), 1);
  if (gp2x_open("/dev/mem", O_RDWR) < 0) _exit(90);
}

// In the child: a failed check ends it with the line's number.
#define CHECK(cond)                                     \
  do {                                                  \
    if (!(cond)) {                                      \
      std::fprintf(stderr, "failed: %s\n", #cond);      \
      _exit(100 + __LINE__ % 100);                      \
    }                                                   \
  } while (0)

// In the child: what each poll (port M, then B) sees.
struct Poll {
  uint32_t port_m;
  bool b;
};

template <size_t N>
void check_polls(const Poll (&polls)[N]) {
  for (const Poll &p : polls) {
    const uint32_t m = io(0x1198);
    const bool b = b_held();
    if (m != p.port_m || b != p.b) std::fprintf(stderr, "saw %x and B %d, expected %x and %d\n", m, b, p.port_m, p.b);
    CHECK(m == p.port_m && b == p.b);
  }
}

bool become(const passwd *user) {
  return setgroups(0, nullptr) == 0 && setgid(user->pw_gid) == 0 && setuid(user->pw_uid) == 0;
}

void follow_stick() {
  power_on_with("stick.script");
  const uint32_t seen[] = {0xFFFE, 0xFFFE, 0xFFFB, 0xFFFB, 0xFFFF, 0xFFFF};
  for (uint32_t s : seen) {
    uint32_t v = io(0x1198);
    if (v != s) std::fprintf(stderr, "saw %x, expected %x\n", v, s);
    CHECK(v == s);
  }
  _exit(0);
}

class PowerOn : public ::testing::Test {
 protected:
  void SetUp() override { use_fresh_death_test_child(); }
};

TEST_F(PowerOn, ErrorsNameTheFileTheLineAndTheWord) {
  const struct {
    const char *text, *message;
  } bad[] = {
      {"0 jump\n", "bad.script:1: unknown command 'jump'"},
      {"# comment\n\n10 press B Q\n", "bad.script:3: unknown button 'Q'"},
      {"0 press B\n5 Press B\n", "bad.script:2: unknown command 'Press'"},
      {"x1 press B\n", "bad.script:1: bad time 'x1'"},
      {"-5 press B\n", "bad.script:1: bad time '-5'"},
      {"5 stick sideways\n", "bad.script:1: unknown direction 'sideways'"},
      {"5 stick up left\n", "bad.script:1: unexpected 'left'"},
      {"5 tap B soon\n", "bad.script:1: bad number 'soon'"},
      {"5 tap B\n", "bad.script:1: missing argument after 'B'"},
      {"5 press\n", "bad.script:1: missing argument after 'press'"},
      {"5 exit 256\n", "bad.script:1: bad number '256'"},
      {"5 # nothing to do\n", "bad.script:1: missing command after '5'"},
  };
  char msg[256];
  for (const auto &b : bad) {
    write_file("bad.script", b.text);
    EXPECT_EQ(gp2x_sim_check_script("bad.script", msg, sizeof msg), -1) << b.text;
    EXPECT_STREQ(msg, b.message);
  }
  EXPECT_EQ(gp2x_sim_check_script("no-such.script", msg, sizeof msg), -1);
  EXPECT_NE(std::strstr(msg, "no-such.script: cannot read script"), nullptr) << msg;
  EXPECT_EQ(gp2x_sim_check_script(".", msg, sizeof msg), -1);

  write_file("good.script",
             "# every command\n"
             "100 press B X Y A R L Select Start VolDown VolUp Click  # all at once\n"
             "200 release B Click\n"
             "   300   stick up-left\n"
             "50 stick centre\n"
             "400 tap Start 40\n"
             "500 shot title.png\n"
             "600 exit 0\n");
  EXPECT_EQ(gp2x_sim_check_script("good.script", msg, sizeof msg), 0) << msg;
}

TEST_F(PowerOn, BadSettingsStopThePowerOnWithStatus2) {
  write_file("bad.script", "0 press B\n10 release Z\n");
  write_file("ok.script", "0 press B\n");
  EXPECT_EXIT(
      {
        power_on_with("bad.script");
        _exit(0);
      },
      ::testing::ExitedWithCode(2), "bad.script:2: unknown button 'Z'");
  EXPECT_EXIT(
      {
        setenv("GP2X_SIM_FAIL", "fb0,fb9", 1);
        power_on_with("ok.script");
        _exit(0);
      },
      ::testing::ExitedWithCode(2), "GP2X_SIM_FAIL: unknown fault 'fb9'");
  EXPECT_EXIT(
      {
        setenv("GP2X_SIM_DISPLAY", "tv", 1);
        unsetenv("GP2X_SIM_SCRIPT");
        gp2x_open("/dev/mem", O_RDWR);
        _exit(0);
      },
      ::testing::ExitedWithCode(2), "GP2X_SIM_DISPLAY: unknown display 'tv'");
  EXPECT_EXIT(
      {
        setenv("GP2X_SIM_TIME", "12e3", 1);
        power_on_with("ok.script");
        _exit(0);
      },
      ::testing::ExitedWithCode(2), "GP2X_SIM_TIME: bad number '12e3'");
}

// A script is read whole from a regular file of at most 4 MiB: a FIFO is
// not waited on, and a device or a larger file is not read at all. A read
// that waits ends the test program (the alarm).
TEST_F(PowerOn, AScriptIsARegularFileOfAtMost4MiB) {
  const long MIB4 = 4L << 20;
  std::remove("fifo.script");
  ASSERT_EQ(mkfifo("fifo.script", 0644), 0);
  std::remove("held-fifo.script");
  ASSERT_EQ(mkfifo("held-fifo.script", 0644), 0);
  int held = open("held-fifo.script", O_RDWR | O_NONBLOCK);  // a writer, with a good line in it
  ASSERT_GE(held, 0);
  ASSERT_EQ(write(held, "0 press B\n", 10), 10);
  mkdir("folder.script", 0755);
  auto sized = [](const char *name, long size, char fill) {
    std::string text(static_cast<size_t>(size), fill);
    write_file(name, text);
  };
  sized("4mib.script", MIB4, '#');  // one long comment
  sized("over.script", MIB4 + 1, '#');
  {
    int fd = open("sparse.script", O_WRONLY | O_CREAT | O_TRUNC, 0644);  // a size with no bytes behind it
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(1) << 30), 0);  // 1 GiB, within a 32-bit size
    close(fd);
  }
  const struct {
    const char *path, *message;  // message: null for a script that is taken
  } cases[] = {
      {"fifo.script", "fifo.script: cannot read script: not a regular file"},
      {"held-fifo.script", "held-fifo.script: cannot read script: not a regular file"},
      {"/dev/zero", "/dev/zero: cannot read script: not a regular file"},
      {"folder.script", "folder.script: cannot read script: not a regular file"},
      {"over.script", "over.script: cannot read script: larger than 4 MiB"},
      {"sparse.script", "sparse.script: cannot read script: larger than 4 MiB"},
      {"4mib.script", nullptr},
  };
  char msg[256];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    alarm(20);
    const int got = gp2x_sim_check_script(c.path, msg, sizeof msg);
    alarm(0);
    if (c.message) {
      EXPECT_EQ(got, -1);
      EXPECT_STREQ(msg, c.message);
    } else {
      EXPECT_EQ(got, 0) << msg;
    }
  }
  close(held);
  for (const char *f : {"fifo.script", "held-fifo.script", "4mib.script", "over.script", "sparse.script"})
    std::remove(f);
  rmdir("folder.script");
}

// Settings the console cannot use stop the power-on with status 2 and say
// why: a script that is not a regular file, a shot folder that is not
// there, not a folder, or not writable when the script shoots into it, a
// report that cannot be written (a folder, a missing folder, a FIFO nobody
// reads), and a window that cannot be opened (SDL's X11 driver with no
// server on the display, or no display), asked for or by DISPLAY alone;
// the script, whose first command would end the run, never starts. Each
// case is a console of its own.
TEST_F(PowerOn, UnusableSettingsStopThePowerOn) {
  std::remove("fifo.script");
  ASSERT_EQ(mkfifo("fifo.script", 0644), 0);
  write_file("ok.script", "0 press B\n");
  write_file("shoot.script", "0 shot lcd.png\n");
  write_file("exit.script", "0 exit 0\n");
  // No X server listens on display 99.
  ASSERT_NE(access("/tmp/.X11-unix/X99", F_OK), 0) << "an X server on :99";
  mkdir("report-folder", 0755);
  std::remove("report.fifo");
  ASSERT_EQ(mkfifo("report.fifo", 0644), 0);
  mkdir("shut-shots", 0755);
  ASSERT_EQ(chmod("shut-shots", 0555), 0);
  const passwd *nobody = getpwnam("nobody");
  const bool root = geteuid() == 0;
  struct Case {
    const char *what;
    const char *script, *shot_dir, *report;
    bool as_a_player;  // as nobody when the tests run as root, who writes anywhere
    const char *message;
    const char *display = nullptr, *window = nullptr;  // DISPLAY, GP2X_SIM_DISPLAY ("" unset)
  } cases[] = {
      {"a FIFO as the script", "fifo.script", nullptr, nullptr, false,
       "fifo.script: cannot read script: not a regular file"},
      {"a device as the script", "/dev/zero", nullptr, nullptr, false,
       "/dev/zero: cannot read script: not a regular file"},
      {"no shot folder", "ok.script", "no-such-folder", nullptr, false,
       "GP2X_SIM_SHOT_DIR: cannot use folder 'no-such-folder': No such file or directory"},
      {"a file as the shot folder", "ok.script", "ok.script", nullptr, false,
       "GP2X_SIM_SHOT_DIR: 'ok.script' is not a folder"},
      {"a shot folder that cannot be written, for a script that shoots", "shoot.script", "shut-shots", nullptr,
       true, "GP2X_SIM_SHOT_DIR: cannot write into folder 'shut-shots': Permission denied"},
      {"a folder as the report", "ok.script", nullptr, "report-folder", false,
       "GP2X_SIM_REPORT: cannot write 'report-folder': Is a directory"},
      {"the report in no folder", "ok.script", nullptr, "no-such-folder/report.txt", false,
       "GP2X_SIM_REPORT: cannot write 'no-such-folder/report.txt': No such file or directory"},
      {"a FIFO nobody reads as the report", "ok.script", nullptr, "report.fifo", false,
       "GP2X_SIM_REPORT: cannot write 'report.fifo': a FIFO with no reader"},
      {"the window on a display with no server", "exit.script", nullptr, nullptr, false,
       "gp2x-sim: cannot open the window \\(SDL: x11 not available, DISPLAY ':99'\\); "
       "GP2X_SIM_DISPLAY=none runs without one\n",
       ":99", "window"},
      {"the window by DISPLAY alone, with no server", "exit.script", nullptr, nullptr, false,
       "cannot open the window \\(SDL: x11 not available, DISPLAY ':99'\\)", ":99", ""},
      {"the window with no display", "exit.script", nullptr, nullptr, false,
       "cannot open the window \\(SDL: x11 not available, no DISPLAY\\)", "", "window"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_a_player && root && !nobody) continue;
    EXPECT_EXIT(
        {
          alarm(20);
          if (c.as_a_player && root && !become(nobody)) _exit(77);
          if (c.shot_dir) setenv("GP2X_SIM_SHOT_DIR", c.shot_dir, 1);
          if (c.report) setenv("GP2X_SIM_REPORT", c.report, 1);
          if (c.window) {
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("DISPLAY", c.display, 1);
            setenv("GP2X_SIM_DISPLAY", c.window, 1);
            setenv("GP2X_SIM_SCRIPT", c.script, 1);
            if (gp2x_open("/dev/mem", O_RDWR) < 0) _exit(90);
            _exit(0);
          }
          power_on_with(c.script);
          _exit(0);
        },
        ::testing::ExitedWithCode(2), c.message);
  }
  // The shot folder is looked at only for a script that shoots into it.
  EXPECT_EXIT(
      {
        if (root && nobody && !become(nobody)) _exit(77);
        setenv("GP2X_SIM_SHOT_DIR", "shut-shots", 1);
        power_on_with("ok.script");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::remove("fifo.script");
  std::remove("report.fifo");
  rmdir("report-folder");
  rmdir("shut-shots");
}

// What the console said on standard error at power-on, headless, with
// standard error a terminal or a file.
std::string power_on_says(bool terminal, const char *script) {
  const int saved = dup(2);
  int reader = -1, writer = -1;
  if (terminal) {
    reader = posix_openpt(O_RDWR | O_NOCTTY);
    if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0) _exit(92);
    writer = open(ptsname(reader), O_RDWR | O_NOCTTY);
  } else {
    writer = open("said.txt", O_RDWR | O_CREAT | O_TRUNC, 0644);
    reader = open("said.txt", O_RDONLY);
  }
  if (writer < 0 || reader < 0) _exit(93);
  dup2(writer, 2);
  setenv("GP2X_SIM_DISPLAY", "none", 1);
  if (script)
    setenv("GP2X_SIM_SCRIPT", script, 1);
  else
    unsetenv("GP2X_SIM_SCRIPT");
  if (gp2x_open("/dev/mem", O_RDWR) < 0) _exit(90);
  std::fprintf(stderr, "end\n");  // what comes after the console's lines
  dup2(saved, 2);
  std::string said;
  char buf[256];
  fcntl(reader, F_SETFL, O_NONBLOCK);
  for (int i = 0; i < 500 && said.find("end") == std::string::npos; ++i) {
    ssize_t n = read(reader, buf, sizeof buf);
    if (n > 0)
      said.append(buf, static_cast<size_t>(n));
    else
      usleep(10000);
  }
  return said;
}

// Headless with no script nothing presses a button: said in one line to
// someone at a terminal; not with a script, nor into a file (as in the
// tests, which press through the test interface).
TEST_F(PowerOn, NoWindowAndNoScriptIsSaidAtATerminal) {
  int pty = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty < 0) GTEST_SKIP() << "no terminals to open here";
  close(pty);
  write_file("ok.script", "0 press B\n");
  const char *line = "gp2x-sim: no window and no script, so nothing will press a button "
                     "(GP2X_SIM_SCRIPT=FILE plays a script; a DISPLAY opens the window)";
  const struct {
    const char *what;
    bool terminal;
    const char *script;
    bool said;
  } cases[] = {
      {"at a terminal with no script", true, nullptr, true},
      {"at a terminal with a script", true, "ok.script", false},
      {"into a file with no script", false, nullptr, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          const std::string said = power_on_says(c.terminal, c.script);
          if (said.find("end") == std::string::npos) _exit(94);
          if ((said.find(line) != std::string::npos) != c.said) {
            std::fprintf(stderr, "said: %s\n", said.c_str());
            _exit(95);
          }
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(PowerOn, FixedTimeAnswersTheGivenSeconds) {
  setenv("GP2X_SIM_TIME", "1234567890", 1);
  time_t t = 0;
  EXPECT_EQ(time(&t), 1234567890);
  EXPECT_EQ(t, 1234567890);
  unsetenv("GP2X_SIM_TIME");
  EXPECT_GT(time(nullptr), 1234567890);
}

// The window's thread is stopped at exit: the process ends with the
// status main gives, also with the window open.
void exit_with_window_open() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("GP2X_SIM_DISPLAY", "window", 1);
  unsetenv("GP2X_SIM_SCRIPT");
  if (gp2x_open("/dev/mem", O_RDWR) < 0) _exit(90);
  usleep(100000);
  std::exit(5);
}

TEST_F(PowerOn, WindowThreadStopsAtExit) {
  EXPECT_EXIT(exit_with_window_open(), ::testing::ExitedWithCode(5), "");
}

// A program that ends with a failure after writing to its trace log gets
// one line from the console naming the log (ALLEGRO_TRACE, else
// allegro.log in the folder it started in); a success, or a log left as
// it was, gets none.
void end_after_trace(const char *trace, bool writes, int status) {
  setenv("GP2X_SIM_DISPLAY", "none", 1);
  unsetenv("GP2X_SIM_SCRIPT");
  if (trace)
    setenv("ALLEGRO_TRACE", trace, 1);
  else
    unsetenv("ALLEGRO_TRACE");
  if (gp2x_open("/dev/mem", O_RDWR) < 0) _exit(90);
  if (writes) write_file(trace ? trace : "allegro.log", "Failed to load data.");
  std::exit(status);
}

TEST_F(PowerOn, AFailedEndNamesTheTraceLogThatGotSomething) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string said = "gp2x-sim: the program ended with status ";
  const struct {
    const char *what, *trace;
    bool writes;
    int status;
    std::string line;  // empty: no line
  } cases[] = {
      {"allegro.log", nullptr, true, 255, said + "255; its messages are in " + cwd + "/allegro.log\n"},
      {"ALLEGRO_TRACE", "qm-trace.log", true, 3, said + "3; its messages are in " + cwd + "/qm-trace.log\n"},
      {"a success", nullptr, true, 0, ""},
      {"a log left as it was", "qm-trace.log", false, 255, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("allegro.log");
    write_file("qm-trace.log", "an earlier run\n");
    if (c.line.empty())
      EXPECT_EXIT(end_after_trace(c.trace, c.writes, c.status), ::testing::ExitedWithCode(c.status),
                  ::testing::Not(::testing::HasSubstr(said)));
    else
      EXPECT_EXIT(end_after_trace(c.trace, c.writes, c.status), ::testing::ExitedWithCode(c.status),
                  ::testing::HasSubstr(c.line));
  }
  std::remove("allegro.log");
  std::remove("qm-trace.log");
}

// SDL's dummy display saves every picture the window presents as
// SDL_window<id>-<frame>.bmp in the current folder: the newest frame's
// number and how many there are.
int frames(int *newest = nullptr) {
  int n = 0, top = -1;
  if (DIR *d = opendir(".")) {
    while (dirent *e = readdir(d)) {
      const char *name = e->d_name, *dash = std::strrchr(name, '-');
      if (std::strncmp(name, "SDL_window", 10) != 0 || !dash || !std::strstr(dash, ".bmp")) continue;
      ++n;
      top = std::max(top, std::atoi(dash + 1));
    }
    closedir(d);
  }
  if (newest) *newest = top;
  return n;
}

// The newest frame as 320x240 RGB; false while it cannot be read whole.
bool newest_frame(std::vector<unsigned char> *rgb) {
  int top;
  if (!frames(&top)) return false;
  bool ok = false;
  if (DIR *d = opendir(".")) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%08d.bmp", top);
    while (dirent *e = readdir(d)) {
      const char *dash = std::strrchr(e->d_name, '-');
      if (std::strncmp(e->d_name, "SDL_window", 10) != 0 || !dash || std::strcmp(dash, suffix)) continue;
      SDL_Surface *bmp = SDL_LoadBMP(e->d_name);
      SDL_Surface *s = bmp ? SDL_ConvertSurfaceFormat(bmp, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
      if (s && s->w == GP2X_SIM_LCD_W && s->h == GP2X_SIM_LCD_H) {
        rgb->resize(3 * GP2X_SIM_LCD_W * GP2X_SIM_LCD_H);
        for (int y = 0; y < s->h; ++y)
          std::memcpy(rgb->data() + 3 * GP2X_SIM_LCD_W * y,
                      static_cast<unsigned char *>(s->pixels) + y * s->pitch, 3 * GP2X_SIM_LCD_W);
        ok = true;
      }
      SDL_FreeSurface(s);
      SDL_FreeSurface(bmp);
    }
    closedir(d);
  }
  return ok;
}

void push_event(Uint32 type, SDL_Keycode key = SDLK_UNKNOWN) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

void set_io(uint32_t off, uint32_t v) { gp2x_sim_write(GP2X_IO_PHYS + off, v, 2); }

// In the child: the window at scale 1 on SDL's dummy display. Each change
// of what the LCD is made from comes after an idle stretch in which the
// window shows nothing new, and the next frame is the LCD's new picture.
// Then a key reaches the buttons and a quit ends the program with 0.
void window_shows_each_change() {
  mkdir("window-frames", 0755);
  if (chdir("window-frames") != 0) _exit(91);
  if (DIR *d = opendir(".")) {
    while (dirent *e = readdir(d))
      if (std::strncmp(e->d_name, "SDL_window", 10) == 0) std::remove(e->d_name);
    closedir(d);
  }
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
  setenv("GP2X_SIM_DISPLAY", "window", 1);
  setenv("GP2X_SIM_SCALE", "1", 1);
  unsetenv("GP2X_SIM_SCRIPT");
  if (gp2x_open("/dev/mem", O_RDWR) < 0) _exit(90);
  for (int i = 0; i < 1000 && !frames(); ++i) usleep(10000);
  CHECK(frames() > 0);
  for (int i = 0, n = -1; i < 20 && n != frames(); ++i) {  // the first frames come and go
    n = frames();
    usleep(300000);
  }

  // Power-on: 16 bits, 640-byte lines from the start of video memory.
  unsigned char *vram = static_cast<unsigned char *>(gp2x_sim_phys(GP2X_VIDMEM_PHYS, GP2X_VIDMEM_SIZE));
  const struct {
    const char *what;
    void (*apply)(unsigned char *vram);
  } changes[] = {
      // As the driver draws: straight into mapped video memory, no register.
      {"a red pixel at (20, 10)", [](unsigned char *v) { v[2 * (10 * 320 + 20) + 1] = 0xF8; }},
      {"the display start a line on", [](unsigned char *) { set_io(0x290E, (GP2X_VIDMEM_PHYS + 640) & 0xFFFF); }},
      {"the line a pixel longer", [](unsigned char *) { set_io(0x290C, 642); }},
      {"8 bits a pixel, all black", [](unsigned char *) { set_io(0x28DA, 0x02AB); }},
      {"palette entry 0xF8 white", [](unsigned char *) {
         set_io(0x2958, 0xF8);
         set_io(0x295A, 0xFFFF);
         set_io(0x295A, 0x00FF);
       }},
  };
  std::vector<unsigned char> before(3 * GP2X_SIM_LCD_W * GP2X_SIM_LCD_H), want(before.size()), got;
  gp2x_sim_lcd_picture(before.data());
  for (const auto &c : changes) {
    const int n = frames();
    usleep(300000);
    if (frames() != n) std::fprintf(stderr, "new frames with nothing changed, before: %s\n", c.what);
    CHECK(frames() == n);
    c.apply(vram);
    gp2x_sim_lcd_picture(want.data());
    CHECK(want != before);  // each change shows
    bool shown = false;
    for (int i = 0; i < 1000 && !shown; ++i) {
      shown = frames() > n && newest_frame(&got) && got == want;
      if (!shown) usleep(10000);
    }
    if (!shown) std::fprintf(stderr, "not shown: %s\n", c.what);
    CHECK(shown);
    before = want;
  }

  push_event(SDL_KEYDOWN, SDLK_b);
  wait_for(b_held);
  CHECK(b_held());
  push_event(SDL_KEYUP, SDLK_b);
  for (int i = 0; i < 1000 && b_held(); ++i) {  // latched: polls let it go
    io(0x1198);
    usleep(10000);
  }
  CHECK(!b_held());
  push_event(SDL_QUIT);
  for (int i = 0; i < 300; ++i) usleep(100000);  // the window ends the run
  _exit(99);
}

TEST_F(PowerOn, WindowShowsEachChangeOfTheLcdAndIdlesBetween) {
  EXPECT_EXIT(window_shows_each_change(), ::testing::ExitedWithCode(0), "");
}

// In the child: keys tapped in the window with no poll between press and
// release are latched: B and the stick's up are each seen by one poll, as
// the joystick driver polls (port M, then the buttons). Click, pressed
// last, shows on port D (which leaves the latch alone) once the window has
// handled the taps.
void key_taps_are_latched() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("GP2X_SIM_DISPLAY", "window", 1);
  unsetenv("GP2X_SIM_SCRIPT");
  if (gp2x_open("/dev/mem", O_RDWR) < 0) _exit(90);
  push_event(SDL_KEYDOWN, SDLK_b);
  push_event(SDL_KEYDOWN, SDLK_UP);
  push_event(SDL_KEYUP, SDLK_b);
  push_event(SDL_KEYUP, SDLK_UP);
  push_event(SDL_KEYDOWN, SDLK_c);
  wait_for(click_held);
  CHECK(click_held());
  usleep(100000);
  const Poll polls[] = {{0xFFFE, true}, {0xFFFF, false}, {0xFFFF, false}};
  check_polls(polls);
  _exit(0);
}

TEST_F(PowerOn, KeyTapsInTheWindowAreEachSeenByOnePoll) {
  EXPECT_EXIT(key_taps_are_latched(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PowerOn, TapIsHeldUntilPortMHasSeenItTwice) {
  write_file("tap.script", "0 tap B 1\n");
  EXPECT_EXIT(
      {
        power_on_with("tap.script");
        wait_for(b_held);
        usleep(20000);  // past the release time
        CHECK(b_held());
        io(0x1198);
        CHECK(b_held());
        io(0x1198);
        CHECK(!b_held());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PowerOn, PressLastsUntilItsReleaseTime) {
  write_file("hold.script", "0 press B\n600000 release B\n");
  EXPECT_EXIT(
      {
        power_on_with("hold.script");
        wait_for(b_held);
        for (int i = 0; i < 5; ++i) io(0x1198);
        CHECK(b_held());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PowerOn, StickDirectionsFollowInTurnEachSeenTwice) {
  write_file("stick.script", "0 stick up\n0 stick left\n0 stick centre\n0 press Click\n");
  EXPECT_EXIT(
      follow_stick(),
      ::testing::ExitedWithCode(0), "");
}

// In the child: a game that polls only after both times have passed sees
// the tap down with B first; up with B starts together, two polls after the
// centre before it (B's own press waits as long after its release).
void late_polls_keep_the_order() {
  power_on_with("late.script");
  usleep(150000);
  const Poll polls[] = {{0xFFEF, true},  {0xFFEF, false}, {0xFFFF, false}, {0xFFFF, false},
               {0xFFFE, true},  {0xFFFE, false}, {0xFFFF, false}};
  check_polls(polls);
  _exit(0);
}

TEST_F(PowerOn, ALatePollSeesTheScriptInItsOrderAndEachTimeTogether) {
  write_file("late.script",
             "0 stick down\n0 press B\n0 release B\n0 stick centre\n"
             "100 stick up\n100 press B\n100 release B\n100 stick centre\n");
  EXPECT_EXIT(late_polls_keep_the_order(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PowerOn, ShotLandsInTheShotFolderAndExitEndsTheRun) {
  mkdir("shots", 0755);
  std::remove("shots/lcd.png");
  write_file("shot.script", "0 shot lcd.png\n100 exit 7\n");
  EXPECT_EXIT(
      {
        setenv("GP2X_SIM_SHOT_DIR", "shots", 1);
        power_on_with("shot.script");
        for (int i = 0; i < 300; ++i) usleep(100000);  // the script ends the run
        _exit(99);
      },
      ::testing::ExitedWithCode(7), "");
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, "shots/lcd.png"));
  EXPECT_EQ(img.width, 320u);
  EXPECT_EQ(img.height, 240u);
  png_image_free(&img);
}

}  // namespace
