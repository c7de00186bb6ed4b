#include "scene.h"

#include <allegro.h>
#include <aldumb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "CActor.h"
#include "CItem.h"
#include "CMap.h"
#include "game.h"
#include "gp2x_sim.h"
#include "level.h"
#include "sim_internal.h"

void draw_title();

namespace {

const unsigned SEED = 20260;

// Puts every play global back to where a fresh game has it.
void fresh_game() {
  clean_up_game();
  gp2x_sim_set_button(GP2X_SIM_L, 0);
  score = 0;
  brain_level = 0;
  game_over = 0;
  level_complete = 0;
  game_is_paused = 0;
  show_map = 0;
  ok_to_cheat = 0;
  i_am_a_cheat = 0;
  for (int &g : sound_box)
    g = 0;
  game_state = 2;
  game_count.store(1000);
}

// Builds level n from a fixed seed; no music starts, the banner is over.
void build_level(int n) {
  fresh_game();
  music_vol = 0.0;
  level = n - 1;
  srand(SEED);
  new_level();
  show_level_name = 0;
  cycle_count.store(0);
}

// The camera draw_game takes for a player at (px, py).
void camera_for(int px, int py, int &cx, int &cy) {
  cx = std::max(0, std::min(px - 160, 16 * gameMap->width - 320));
  cy = std::max(-45, std::min(py - 140, 16 * gameMap->height - 240));
}

int figures_in_view(int cx, int cy) {
  int n = 0;
  for (ISortable *s : actors) {
    if (s == player)
      continue;
    int x = int(s->x), y = int(s->y);
    if (x > cx - 16 && x < cx + 320 && y > cy - 8 && y < cy + 264)
      n++;
  }
  return n;
}

// Moves the player to the free tile whose camera shows the most figures.
void put_player_in_the_crowd() {
  int best = -1, bx = int(player->x), by = int(player->y);
  for (int ty = 1; ty < gameMap->height - 1; ty++)
    for (int tx = 1; tx < gameMap->width - 1; tx++) {
      if (gameMap->isWall(16 * tx, 16 * ty))
        continue;
      player->x = 16 * tx;
      player->y = 16 * ty;
      if (player->isStuck(gameMap) || actorStuck(player))
        continue;
      int cx, cy;
      camera_for(16 * tx, 16 * ty, cx, cy);
      int n = figures_in_view(cx, cy);
      if (n > best) {
        best = n;
        bx = 16 * tx;
        by = 16 * ty;
      }
    }
  player->x = bx;
  player->y = by;
}

bool item_fits(int x, int y) {
  return !gameMap->isWall(x + 1, y) && !gameMap->isWall(x + 14, y) &&
         !gameMap->isWall(x + 1, y + 7) && !gameMap->isWall(x + 14, y + 7);
}

// Brains, super brains and packs bursting from the ground all over the view.
void scatter_items() {
  const int kinds[] = {CItem::BRAIN, CItem::BRAIN, CItem::BRAIN, CItem::BRAIN,
                       CItem::SUPER_BRAIN, CItem::BRAIN_PACK};
  int cx, cy;
  camera_for(int(player->x), int(player->y), cx, cy);
  int made = 0;
  for (int tries = 0; made < 30 && tries < 10000; tries++) {
    int x = cx + rand() % 304;
    int y = cy + 16 + rand() % 200;
    if (!item_fits(x, y))
      continue;
    CItem::EItemType kind = CItem::EItemType(kinds[made % 6]);
    CItem *it = new CItem(kind);
    it->setFrames((BITMAP *)gfx[10].dat, kind == CItem::BRAIN_PACK ? 8 : 4 * kind);
    it->x = x;
    it->y = y;
    it->z = 10.0;
    it->vz = -2.0;
    fixed a = itofix(rand() % 256);
    it->vx = fixtof(9 * fixcos(a));
    it->vy = fixtof(9 * fixsin(a));
    items.push_back(it);
    made++;
  }
}

// Callgrind toggles on a function's entry and return: the measured
// functions must return through their own frame, not jump away.
inline void not_a_tail_call() { __asm__ volatile("" ::: "memory"); }

void one_tick() { game_count.fetch_add(1); }

// The software routines' target: a memory bitmap the size of the screen.
BITMAP *soft_screen = nullptr;

DUH_SIGRENDERER *music_renderer = nullptr;
unsigned short music_buffer[4096 * 2];

}  // namespace

bool music_rendered_short = false;

namespace {

char scratch[] = "/tmp/qm_bench_XXXXXX";

// The scratch folder holds only files; the data link goes with them.
void remove_scratch() {
  if (chdir("/") != 0) return;
  if (DIR *d = opendir(scratch)) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = std::string(scratch) + "/" + e->d_name;
      unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(scratch);
}

}  // namespace

void bench_environment(const char *run_dir) {
  setenv("GP2X_SIM_DISPLAY", "none", 1);
  setenv("GP2X_SIM_TIME", "1000000000", 1);
  unsetenv("GP2X_SIM_SCRIPT");
  unsetenv("GP2X_SIM_FAIL");
  // A folder of our own: the log and the game data file are written there.
  if (!mkdtemp(scratch) || chdir(scratch) != 0) {
    perror("bench: scratch folder");
    exit(2);
  }
  atexit(remove_scratch);
  char data[4096];
  snprintf(data, sizeof data, "%s/data", run_dir);
  if (symlink(data, "data") != 0) {
    perror("bench: data folder");
    exit(2);
  }
}

extern "C" __attribute__((noinline)) int bench_startup() {
  int ok = init_game();
  if (ok) {
    draw_title();
    blit_to_screen(swap_screen);
  }
  return ok;
}

void start_game_quietly() {
  if (!bench_startup()) {
    fprintf(stderr, "bench: start-up failed\n");
    exit(2);
  }
  remove_int(cycle_counter);
  remove_int(fps_counter);
  soft_screen = create_bitmap(320, 240);
}

void build_worst_scene() {
  build_level(11);
  put_player_in_the_crowd();
  scatter_items();
  brain_time = 0;
  gp2x_sim_set_button(GP2X_SIM_L, 1);
}

void build_plain_scene() { build_level(1); }

int figures_in_camera() {
  int cx, cy;
  camera_for(int(player->x), int(player->y), cx, cy);
  return figures_in_view(cx, cy);
}

// The draw adds the full pause band and a full-height banner (the longest
// level name) on top of a step whose rules all ran: no single step has all
// three, so this bounds them.
extern "C" __attribute__((noinline)) void bench_worst_step() {
  one_tick();
  update_game();
  game_is_paused = 8;
  show_level_name = 100;
  draw_game();
  game_is_paused = 0;
  show_level_name = 0;
  blit_to_screen(swap_screen);
  not_a_tail_call();
}

extern "C" __attribute__((noinline)) void bench_plain_step() {
  one_tick();
  update_game();
  draw_game();
  blit_to_screen(swap_screen);
  not_a_tail_call();
}

extern "C" void music_begin() {
  music_end();
  music_renderer = dumb_it_start_at_order((DUH *)sfx[0].dat, 2, 0);
}

extern "C" __attribute__((noinline)) void bench_music_second() {
  long left = 44100;
  while (left > 0) {
    long n = left < 4096 ? left : 4096;
    if (duh_render(music_renderer, 16, 1, 0.5f, 65536.0f / 44100, n, music_buffer) < n)
      music_rendered_short = true;
    left -= n;
  }
}

extern "C" void music_end() {
  if (music_renderer)
    duh_end_sigrenderer(music_renderer);
  music_renderer = nullptr;
}

extern "C" __attribute__((noinline)) void bench_fill_accelerated() {
  clear_to_color(screen, 77);
  not_a_tail_call();
}

// A copy onto itself at the same place is skipped by the library: the
// screen moves up one row instead.
extern "C" __attribute__((noinline)) void bench_copy_accelerated() {
  blit(screen, screen, 0, 1, 0, 0, SCREEN_W, SCREEN_H - 1);
  not_a_tail_call();
}

extern "C" __attribute__((noinline)) void bench_fill_software() {
  clear_to_color(soft_screen, 77);
  not_a_tail_call();
}

extern "C" __attribute__((noinline)) void bench_copy_software() {
  blit(soft_screen, soft_screen, 0, 1, 0, 0, 320, 239);
  not_a_tail_call();
}

namespace {
gp2x_sim::LcdSource lcd_kept;
unsigned char lcd_rgb[3 * GP2X_SIM_LCD_W * GP2X_SIM_LCD_H];
}  // namespace

bool lcd_look_changed = false;

extern "C" void lcd_begin() { gp2x_sim::lcd_take(&lcd_kept); }

extern "C" __attribute__((noinline)) void bench_lcd_look() {
  lcd_look_changed = gp2x_sim::lcd_take(&lcd_kept);
  not_a_tail_call();
}

extern "C" __attribute__((noinline)) void bench_lcd_picture() {
  gp2x_sim::lcd_picture(lcd_kept, lcd_rgb);
  not_a_tail_call();
}
