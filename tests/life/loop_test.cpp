// The main loop driven pass by pass with ticks the test hands out: the
// order of steps and frames, catch-up, the absorbed tick, the pause rate,
// the end-of-game states and the fade, quitting, the rate counters, and
// the one-second wait on the processor clock.
#include <allegro.h>
#include <gtest/gtest.h>
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fake_screen.h"
#include "game.h"
#include "mainloop.h"

namespace {

const auto *const env = ::testing::AddGlobalTestEnvironment(new FakeScreen);

std::vector<std::string> events;
std::function<void()> on_step;  // runs inside every screen's logic step

void step(const char *name) {
  events.push_back(name);
  if (on_step) on_step();
}

PALETTE main_pal;
DATAFILE test_gfx[] = {{main_pal, DAT_PALETTE, sizeof(PALETTE), nullptr},
                       {nullptr, DAT_END, 0, nullptr}};

void tick(int n = 1) {
  for (int i = 0; i < n; i++) cycle_counter();
}

bool palette_is(const RGB *p) {
  for (int i = 0; i < PAL_SIZE; i++)
    if (_current_palette[i].r != p[i].r || _current_palette[i].g != p[i].g ||
        _current_palette[i].b != p[i].b)
      return false;
  return true;
}

PALETTE white_pal;

class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    on_step = nullptr;
    cycle_count = 0;
    logic_count = 0;
    frame_count = 0;
    game_state = 1;
    for (int i = 0; i < PAL_SIZE; i++) {
      main_pal[i].r = i / 4;
      main_pal[i].g = 63 - i / 4;
      main_pal[i].b = i % 64;
      white_pal[i].r = white_pal[i].g = white_pal[i].b = 63;
    }
    gfx = test_gfx;
    swap_screen = create_bitmap(320, 240);
    clear_bitmap(swap_screen);
    begin_loop(flags);
  }
  void TearDown() override {
    destroy_bitmap(swap_screen);
    swap_screen = nullptr;
  }
  std::vector<std::string> pass() {
    events.clear();
    loop_pass(flags);
    return events;
  }
  loop_flags flags;
};

using Events = std::vector<std::string>;

}  // namespace

void poll_music() { events.push_back("poll"); }
void update_title() { step("U1"); }
void update_game() { step("U2"); }
void update_help() { step("U3"); }
void update_scores() { step("U4"); }
void draw_title() { events.push_back("D1"); }
void draw_game() { events.push_back("D2"); }
void draw_help() { events.push_back("D3"); }
void draw_scores() { events.push_back("D4"); }

TEST_F(Loop, OneFrameComesFirstWhenNoTickIsPending) {
  EXPECT_EQ(pass(), (Events{"D1"}));
  EXPECT_EQ(pass(), Events{});  // nothing to do: nothing drawn
  tick();
  EXPECT_EQ(pass(), (Events{"poll", "U1", "D1"}));
}

TEST_F(Loop, PendingTicksRunBackToBackBeforeTheFrame) {
  struct Case { int state; const char *step; const char *frame; } cases[] = {
      {1, "U1", "D1"}, {2, "U2", "D2"}, {3, "U3", "D3"}, {4, "U4", "D4"},
  };
  for (const Case &c : cases) {
    begin_loop(flags);
    logic_count = 0;
    frame_count = 0;
    game_state = c.state;
    tick(3);
    EXPECT_EQ(pass(), (Events{"poll", c.step, "poll", c.step, "poll", c.step, c.frame}));
    EXPECT_EQ(cycle_count, 0);
    EXPECT_EQ(logic_count, 3);
    EXPECT_EQ(frame_count, 1);
  }
}

TEST_F(Loop, TicksArrivingDuringALongStepAreCaughtUpInTheSamePass) {
  pass();
  bool first = true;
  on_step = [&] {
    if (first) tick(50);  // a one-second pause inside the step
    first = false;
  };
  tick();
  Events got = pass();
  Events want;
  for (int i = 0; i < 51; i++) {
    want.push_back("poll");
    want.push_back("U1");
  }
  want.push_back("D1");
  EXPECT_EQ(got, want);
  EXPECT_EQ(cycle_count, 0);
}

TEST_F(Loop, AStepThatDropsTheTicksAbsorbsTheNextOne) {
  game_state = 2;
  pass();
  on_step = [] { cycle_count = 0; };
  tick(5);
  EXPECT_EQ(pass(), (Events{"poll", "U2", "D2"}));
  EXPECT_EQ(cycle_count, -1);
  tick();
  EXPECT_EQ(pass(), Events{});
  EXPECT_EQ(cycle_count, 0);
  tick();
  EXPECT_EQ(pass(), (Events{"poll", "U2", "D2"}));

  // A tick that comes before the dropping step ends is not absorbed.
  tick();
  EXPECT_EQ(pass(), Events{});
  on_step = [] {
    cycle_count = 0;
    tick();
  };
  tick();
  EXPECT_EQ(pass(), (Events{"poll", "U2", "D2"}));
  EXPECT_EQ(cycle_count, 0);
}

TEST_F(Loop, ThePauseScreenRunsEverySecondTick) {
  game_state = 2;
  pass();
  on_step = [] { cycle_count = 0; };
  logic_count = 0;
  frame_count = 0;
  for (int i = 0; i < 50; i++) {  // one second of ticks
    tick();
    pass();
  }
  EXPECT_EQ(logic_count, 25);
  EXPECT_EQ(frame_count, 25);
}

TEST_F(Loop, AnEndedGameSwitchesScreenEmptiesTheKeysAndFadesIn) {
  struct Case { int state; int next; const char *frame; int cheat_after; } cases[] = {
      {10, 1, "D1", 0},
      {11, 4, "D4", 1},
  };
  for (const Case &c : cases) {
    begin_loop(flags);
    pass();
    game_state = c.state;
    ok_to_cheat = 1;
    simulate_keypress('a');
    simulate_keypress('b');
    set_palette(white_pal);
    bool white_while_drawn = false;
    on_step = nullptr;

    tick();
    Events got = pass();
    EXPECT_EQ(got, (Events{"poll", c.frame})) << c.state;  // the state's own step draws nothing
    EXPECT_EQ(game_state, c.next);
    EXPECT_EQ(ok_to_cheat, c.cheat_after);
    EXPECT_FALSE(keypressed());
    EXPECT_TRUE(palette_is(main_pal)) << c.state;

    // The fade runs once: the next frame leaves the palette alone.
    set_palette(white_pal);
    on_step = [&] { white_while_drawn = palette_is(white_pal); };
    tick();
    pass();
    EXPECT_TRUE(white_while_drawn);
    EXPECT_TRUE(palette_is(white_pal)) << c.state;
  }
}

TEST_F(Loop, QuittingEndsTheLoopAfterThatPass) {
  on_step = [] { game_state = 5; };
  tick(3);
  run();
  EXPECT_EQ(events, (Events{"poll", "U1", "poll", "poll"}));
  EXPECT_EQ(cycle_count, 0);
  EXPECT_EQ(frame_count, 1);
}

TEST_F(Loop, EveryFramePresentsTheBufferAlsoWhenNothingIsDrawn) {
  game_state = 42;
  clear_to_color(swap_screen, 9);
  clear_to_color(screen, 0);
  tick();
  EXPECT_EQ(pass(), (Events{"poll"}));
  for (int y = 0; y < 240; y += 7)
    for (int x = 0; x < 320; x += 7) ASSERT_EQ(getpixel(screen, x, y), 9) << x << "," << y;
}

// The real-time clock and the timed wait as the loop's sleep uses them: the
// C library's, or, while a test breaks the clock, a clock that cannot be
// read (it leaves a time an hour ahead, as a failed call may leave
// anything, and a tick comes meanwhile) and a wait that is only counted.
namespace {
bool clock_broken;
int timed_waits;
}  // namespace

extern "C" int __real_clock_gettime(clockid_t id, timespec *t);
extern "C" int __wrap_clock_gettime(clockid_t id, timespec *t) {
  const int got = __real_clock_gettime(id, t);
  if (!clock_broken || id != CLOCK_REALTIME) return got;
  t->tv_sec += 3600;
  cycle_count.fetch_add(1);  // the sleep holds the tick's lock
  errno = EINVAL;
  return -1;
}

extern "C" int __real_pthread_cond_timedwait(pthread_cond_t *c, pthread_mutex_t *m, const timespec *t);
extern "C" int __wrap_pthread_cond_timedwait(pthread_cond_t *c, pthread_mutex_t *m, const timespec *t) {
  if (!clock_broken) return __real_pthread_cond_timedwait(c, m, t);
  timed_waits++;
  return ETIMEDOUT;
}

TEST_F(Loop, WithoutAReadableClockTheLoopDoesNotWaitAndTestsTheCountAgain) {
  on_step = [] { game_state = 5; };
  clock_broken = true;
  timed_waits = 0;
  run();
  clock_broken = false;
  EXPECT_EQ(timed_waits, 0);
  EXPECT_EQ(events, (Events{"D1", "poll", "U1", "poll"}));
}

TEST(Present, TheBitmapIsStretchedOverTheWholeScreen) {
  BITMAP *small = create_bitmap(160, 120);
  for (int y = 0; y < 120; y++)
    for (int x = 0; x < 160; x++) putpixel(small, x, y, (x / 10 + y / 10) % 256);
  clear_to_color(screen, 255);
  blit_to_screen(small);
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) ASSERT_EQ(getpixel(screen, x, y), getpixel(small, x / 2, y / 2));
  destroy_bitmap(small);
}

TEST(Present, AtTheScreensSizeTheCopyIsTheLibrarysBlit) {
  // Every row whole, also with the screen clipped, where only the clip's
  // part may change.
  BITMAP *frame = create_bitmap(320, 240);
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) putpixel(frame, x, y, (x * 7 + y * 13) % 256);
  struct { int x1, y1, x2, y2; } clips[] = {{0, 0, 319, 239}, {10, 20, 300, 200}, {1, 0, 319, 239}};
  for (auto &c : clips) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    set_clip_rect(screen, c.x1, c.y1, c.x2, c.y2);
    clear_to_color(screen, 255);
    blit(frame, screen, 0, 0, 0, 0, 320, 240);
    std::vector<int> want;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) want.push_back(getpixel(screen, x, y));
    clear_to_color(screen, 255);
    blit_to_screen(frame);
    std::vector<int> got;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) got.push_back(getpixel(screen, x, y));
    EXPECT_TRUE(want == got);
  }
  set_clip_rect(screen, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
  destroy_bitmap(frame);
}

TEST(Timers, TheTickRaisesBothCountsAndTheSampleTakesAndZeroesTheRates) {
  cycle_count = -1;
  game_count = 7;
  cycle_counter();
  EXPECT_EQ(cycle_count, 0);
  EXPECT_EQ(game_count, 8);

  frame_count = 31;
  logic_count = 50;
  fps_counter();
  EXPECT_EQ(fps, 31);
  EXPECT_EQ(lps, 50);
  EXPECT_EQ(frame_count, 0);
  EXPECT_EQ(logic_count, 0);
  fps_counter();
  EXPECT_EQ(fps, 0);
  EXPECT_EQ(lps, 0);

  loop_flags flags;
  begin_loop(flags);
  EXPECT_EQ(game_count, 0);
  EXPECT_EQ(flags.running, 1);
  EXPECT_EQ(flags.redraw, 1);
  EXPECT_EQ(flags.fade, 0);
}

// The processor clock as `wait` reads it: the process's processor time, as
// the C library's, or, while a test sets it, a fake one that moves on by a
// fixed step at every reading.
namespace {
bool fake_clock;
clock_t fake_now;
long fake_reads;
}  // namespace

extern "C" clock_t clock(void) noexcept {
  if (!fake_clock) {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<clock_t>(t.tv_sec * CLOCKS_PER_SEC + t.tv_nsec / (1000000000 / CLOCKS_PER_SEC));
  }
  clock_t now = fake_now;
  fake_now = static_cast<clock_t>(static_cast<unsigned long>(fake_now) + 1000);
  fake_reads++;
  return now;
}

TEST(Wait, TakesTheSecondsOfProcessorTimeAlsoWhereTheClockPassesItsLargestValue) {
  const clock_t top = std::numeric_limits<clock_t>::max();
  const struct {
    const char *what;
    clock_t start;
    int seconds;
    long reads;  // the first one, then one per 1000 clock units until the time is up
  } cases[] = {
      {"from zero", 0, 1, 1001},
      {"two seconds", 12345, 2, 2001},
      {"across the largest value", top - 300000, 1, 1001},
      {"from the largest value", top, 1, 1001},
  };
  for (const auto &c : cases) {
    fake_now = c.start;
    fake_reads = 0;
    fake_clock = true;
    wait(c.seconds);
    fake_clock = false;
    EXPECT_EQ(fake_reads, c.reads) << c.what;
  }
}
