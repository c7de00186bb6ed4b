// Start-up and shut-down of the game.
#include "game.h"
#include "colour_tables.h"
#include "datafiles.h"
#include "files.h"
#include "frame_blit.h"
#include "hardware.h"
#include "startup.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

// Empties the log, or makes it; as the lines are written, only a regular
// file at the name, never through a link.
void start_log() {
  int fd = open_own_regular("log.txt", O_WRONLY | O_CREAT);
  if (fd >= 0) {
    (void)!ftruncate(fd, 0);
    close(fd);
  }
  log("%s v%s log file\n---------------------------------------------\n", GAME_TITLE, GAME_VERSION);
}

// Draws the loading picture into swap_screen and shows it. makecol comes after set_palette, so in
// 8-bit mode white is matched in the loading palette.
void show_loading_screen() {
  BITMAP *loading = static_cast<BITMAP *>(data[0].dat);
  RGB *loading_pal = static_cast<RGB *>(data[1].dat);

  set_display_switch_mode(SWITCH_BACKGROUND);
  clear_bitmap(swap_screen);
  set_palette(loading_pal);
  int white = makecol(255, 255, 255);
  rectfill(swap_screen, 0, 100, 70, 117, white);
  rectfill(swap_screen, 250, 100, 320, 117, white);
  draw_sprite(swap_screen, loading, 70, 100);
  blit_to_screen(swap_screen);
}

}  // namespace

// Entry 0 is blacked before the halving, so entry 64 comes out black too; a component of 63 halves
// to 31.
void fix_palettes(RGB *main_pal, RGB *night_pal) {
  RGB *pals[2] = {main_pal, night_pal};
  for (RGB *p : pals) p[0].r = p[0].g = p[0].b = 0;
  for (int c = 0; c < 64; c++) {
    for (RGB *p : pals) {
      p[64 + c].r = p[c].r >> 1;
      p[64 + c].g = p[c].g >> 1;
      p[64 + c].b = p[c].b >> 1;
    }
  }
}

// Callback for the table builders: each call draws two rows of colour 1 across the screen below
// the last ones, and prog is never reset, so the second table's rows continue under the first's.
void progress(int) {
  static int prog = 0;
  line(screen, 0, prog, SCREEN_W - 1, prog, 1);
  line(screen, 0, prog + 1, SCREEN_W - 1, prog + 1, 1);
  prog += 2;
}

// Returns 0 on any failure and -1 on success, which main treats as true. The steps keep their
// order: the hardware first, Allegro before its drivers, the gfx mode before the loading screen
// and the datafiles after it.
int init_game() {
  if (!setup_hardware()) return 0;

  start_log();
  log("\nInit game:");

  log(" initializing allegro");
  if (allegro_init() != 0) {
    // Without a system driver the next call would crash.
    log("  *** failed");
    return 0;
  }

  log(" setting up timers");
  install_timer();
  srandom(time(NULL));
  install_int(fps_counter, 1000);
  fps.store(0);
  frame_count.store(0);
  cycle_count.store(0);
  // Fifty ticks a second; each lets the main loop run one logic step.
  install_int(cycle_counter, 20);
  game_count.store(0);

  log(" setting color depth (8)");
  set_color_depth(8);

  log(" installing sound");
  reserve_voices(64, 0);
  if (install_sound(DIGI_AUTODETECT, MIDI_NONE, NULL) != 0) log("  *** failed");
  init_soundbox();

  log(" allocating memory buffers");
  swap_screen = create_bitmap(320, 240);
  bar_screen = create_bitmap(320, 30);
  if (!swap_screen || !bar_screen) {
    log("  *** failed");
    allegro_message("%s:\nFailed to allocate memory for buffers.", GAME_TITLE);
    return 0;
  }

  log(" creating hisc table");
  hiscores = make_hisc_table();
  if (!hiscores) {
    log("  *** failed");
    allegro_message("%s:\nFailed to allocate memory for buffers.", GAME_TITLE);
    return 0;
  }

  log(" loading game data");
  // The settings may already hold the file's values when only the table fails; sound volume,
  // window and the table go back to their defaults.
  if (!load_game_data()) {
    log("  *** failed, resetting to defaults");
    sound_volume = 150;
    window = 1;
    reset_hisc_table(hiscores, "Pekka", 0, 0);
  }

  log(" entering gfx mode");
  if (set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, 320, 240, 0, 0) != 0) {
    log("  *** failed");
    allegro_message("%s:\nFailed to enter gfx mode.", GAME_TITLE);
    return 0;
  }

  show_loading_screen();

  log(" loading data");
  // The password is cleared after both loads, so packfiles opened later read without it.
  packfile_password(QUILLMOOR_DATA_PASSWORD);
  DatafileBudget budget;  // for the two together
  gfx = load_checked_datafile("data/gfx.dat", GFX_OBJECTS, budget);
  sfx = load_checked_datafile("data/sfx.dat", SFX_OBJECTS, budget);
  packfile_password(NULL);
  if (!gfx || !sfx) {
    log("  *** failed");
    allegro_message("%s:\nFailed to load data.", GAME_TITLE);
    return 0;
  }
  // The sprite sheets' frame rows, kept for as long as the graphics are.
  frame_blit::keep_rows_of(gfx);

  clear_to_color(screen, makecol(255, 255, 255));
  clear_to_color(swap_screen, makecol(0, 0, 0));
  RGB *main_pal = static_cast<RGB *>(gfx[0].dat);
  fix_palettes(main_pal, static_cast<RGB *>(gfx[4].dat));
  set_palette(main_pal);
  make_light_table(&dark_map, main_pal, 0, 0, 0, progress);
  make_trans_table(&trans_map, main_pal, 180, 180, 180, progress);

  log(" installing keyboard");
  install_keyboard();
  log(" installing joystick");
  install_joystick(JOY_TYPE_AUTODETECT);

  // title_data and sound_box start at zero, as their definitions do; init_ok is set last, once
  // every step has succeeded.
  title_data[1] = 0;
  for (int &s : sound_box) s = 0;
  title_data[0] = 0;
  log(" init OK!");
  init_ok = 1;
  return -1;
}

void uninit_game() {
  log("\nExit game:");
  log(" destroying bitmaps");
  if (swap_screen) destroy_bitmap(swap_screen);
  if (bar_screen) destroy_bitmap(bar_screen);

  log(" unloading graphics");
  // The rows kept from the sprite sheets go before the datafile that holds them.
  frame_blit::drop_all_rows();
  if (gfx) unload_datafile(gfx);

  log(" unloading sounds");
  if (sfx) unload_datafile(sfx);

  // Only after a complete start: one that stopped part-way, perhaps with defaults in place of an
  // unreadable file, never overwrites the saved data.
  if (init_ok) {
    log(" saving game data");
    save_game_data();
  }

  log(" destroy hisc table");
  if (hiscores) destroy_hisc_table(hiscores);

  log(" exiting allegro");
  allegro_exit();

  // Neither result matters: when the menu cannot start, main returns.
  (void)!chdir("/usr/gp2x");
  // On success the menu replaces this process and main never returns.
  execl("/usr/gp2x/gp2xmenu", "/usr/gp2x/gp2xmenu", (char *)NULL);
}
