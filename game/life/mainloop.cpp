// The main loop and the two timer callbacks that drive it.
#include "frame_blit.h"
#include "game.h"
#include "mainloop.h"

#include <pthread.h>
#include <time.h>

// The tick callback takes a lock, which is safe only on the library's timer
// thread: a timer run from a signal could interrupt the main loop while it
// holds that lock and wait for it for ever.
#if !defined(ALLEGRO_MULTITHREADED) || (defined(ALLEGRO_UNIX) && !defined(ALLEGRO_HAVE_LIBPTHREAD))
#error "the game needs the library built with its threaded timer (pthreads)"
#endif

namespace {

// The tick wakes the main loop when it sleeps with nothing to do.
pthread_mutex_t tick_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t tick_came = PTHREAD_COND_INITIALIZER;

// Gives the processor away until the next tick, when none is pending. The
// count is tested under the lock the tick takes to signal, so a tick cannot
// slip in between the test and the sleep. The sleep is bounded, should the
// timer stop; the loop then only tests the count again, as it does at once
// when the clock cannot be read.
void sleep_until_tick() {
  pthread_mutex_lock(&tick_lock);
  timespec until;
  if (cycle_count.load() <= 0 && clock_gettime(CLOCK_REALTIME, &until) == 0) {
    until.tv_nsec += 100 * 1000 * 1000;
    if (until.tv_nsec >= 1000 * 1000 * 1000) {
      until.tv_nsec -= 1000 * 1000 * 1000;
      until.tv_sec++;
    }
    pthread_cond_timedwait(&tick_came, &tick_lock, &until);
  }
  pthread_mutex_unlock(&tick_lock);
}

// Whether a blit of the whole of bmp onto the screen at (0, 0) copies every
// row of it whole, byte for byte.
bool plain_screen_copy(BITMAP *bmp) {
  return frame_blit::plain_memory_8(bmp) && screen && is_linear_bitmap(screen) &&
         bitmap_color_depth(screen) == 8 && screen->w >= bmp->w && screen->h >= bmp->h &&
         (!screen->clip ||
          (screen->cl <= 0 && screen->ct <= 0 && screen->cr >= bmp->w && screen->cb >= bmp->h));
}

}  // namespace

void cycle_counter() {
  cycle_count.fetch_add(1);
  game_count.fetch_add(1);
  pthread_mutex_lock(&tick_lock);
  pthread_cond_signal(&tick_came);
  pthread_mutex_unlock(&tick_lock);
}

void fps_counter() {
  fps.store(frame_count.exchange(0));
  lps.store(logic_count.exchange(0));
}

void blit_to_screen(BITMAP *bmp) {
  acquire_screen();
  // A stretch onto a screen of the bitmap's own size is a plain copy: the
  // library's blit, or for an 8-bit memory bitmap onto a linear 8-bit screen
  // that clips nothing of it, the same copy row by row here.
  if (bmp->w == SCREEN_W && bmp->h == SCREEN_H && plain_screen_copy(bmp)) {
    for (int y = 0; y < bmp->h; y++)
      frame_blit::copy_row(reinterpret_cast<unsigned char *>(bmp_write_line(screen, y)),
                           bmp->line[y], bmp->w);
    bmp_unwrite_line(screen);
  } else if (bmp->w == SCREEN_W && bmp->h == SCREEN_H)
    blit(bmp, screen, 0, 0, 0, 0, bmp->w, bmp->h);
  else
    stretch_blit(bmp, screen, 0, 0, bmp->w, bmp->h, 0, 0, SCREEN_W, SCREEN_H);
  release_screen();
}

// The clock is compared by the time elapsed since the start: a 32-bit
// clock_t passes its largest value after some 36 minutes of processor time,
// where a sum of the start and the wait would overflow. The unsigned
// difference stays right across that wrap.
void wait(int seconds) {
  const unsigned long start = static_cast<unsigned long>(clock());
  const unsigned long span = static_cast<unsigned long>(seconds) * CLOCKS_PER_SEC;
  while (static_cast<unsigned long>(clock()) - start < span) {
  }
}

namespace {

void logic_step(loop_flags &flags) {
  switch (game_state) {
    case 1: update_title(); break;
    case 2: update_game(); break;
    case 3: update_help(); break;
    case 4: update_scores(); break;
    case 5: flags.running = 0; break;
    case 10:
      ok_to_cheat = 0;
      game_state = 1;
      clear_keybuf();
      flags.fade = 1;
      break;
    case 11:
      game_state = 4;
      clear_keybuf();
      flags.fade = 1;
      break;
    default: break;
  }
}

void draw_frame() {
  switch (game_state) {
    case 1: draw_title(); break;
    case 2: draw_game(); break;
    case 3: draw_help(); break;
    case 4: draw_scores(); break;
    default: break;
  }
}

}  // namespace

void begin_loop(loop_flags &flags) {
  game_count.store(0);
  flags.running = 1;
  flags.redraw = 1;
  flags.fade = 0;
}

void loop_pass(loop_flags &flags) {
  while (cycle_count.load() > 0) {
    logic_count.fetch_add(1);
    poll_music();
    logic_step(flags);
    rest(0);
    cycle_count.fetch_sub(1);
    flags.redraw = 1;
  }
  if (flags.redraw) {
    frame_count.fetch_add(1);
    draw_frame();
    blit_to_screen(swap_screen);
    if (flags.fade) {
      fade_in(static_cast<RGB *>(gfx[0].dat), 16);
      flags.fade = 0;
    }
    flags.redraw = 0;
  }
}

void run() {
  loop_flags flags;
  begin_loop(flags);
  for (;;) {
    loop_pass(flags);
    if (!flags.running)
      break;
    // No step is due and the frame is drawn: nothing to do until a tick.
    sleep_until_tick();
  }
}
