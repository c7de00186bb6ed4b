// Drives the handheld's drivers once on the simulated console: installs the
// library, sets the 320x240 mode, draws with every accelerated operation,
// loads a palette, reads the controls, sends a message and shuts down.
// With an argument it writes the LCD picture there as a PNG.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <allegro.h>

#include "gp2x_sim.h"

static int fail(const char *what) {
  fprintf(stderr, "gp2x_drive: %s: %s\n", what, allegro_error);
  allegro_exit();
  return 1;
}

int main(int argc, char **argv) {
  if (allegro_init() != 0) {
    fprintf(stderr, "gp2x_drive: allegro_init: %s\n", allegro_error);
    return 1;
  }
  install_timer();
  install_keyboard();
  if (install_joystick(JOY_TYPE_AUTODETECT) != 0)
    return fail("install_joystick");

  set_color_depth(8);
  if (set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, 320, 240, 320, 480) != 0)
    return fail("set_gfx_mode");

  PALETTE pal;
  for (int i = 0; i < 256; i++) {
    pal[i].r = (i * 7) & 63;
    pal[i].g = (i * 3) & 63;
    pal[i].b = i & 63;
  }
  set_palette(pal);

  clear_to_color(screen, 1);
  rectfill(screen, 20, 20, 140, 100, 40);
  for (int y = 110; y < 200; y += 4)
    hline(screen, 10, y, 310, 80 + y / 4);
  vline(screen, 160, 0, 239, 200);
  blit(screen, screen, 20, 20, 40, 40, 121, 81);

  BITMAP *tile = create_sub_bitmap(screen, 0, 240, 32, 32);
  clear_to_color(tile, 0);
  circlefill(tile, 16, 16, 12, 250);
  draw_sprite(screen, tile, 200, 30);
  masked_blit(tile, screen, 0, 0, 240, 30, 32, 32);
  destroy_bitmap(tile);

  vsync();
  scroll_screen(0, 0);
  poll_joystick();
  allegro_message("gp2x_drive: %d buttons\n", joy[0].num_buttons);

  if (argc > 1 && gp2x_sim_write_png(argv[1]) != 0)
    return fail("write_png");

  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
  allegro_exit();

  // The drivers waited for the blitter and kept to aligned registers.
  if (gp2x_sim_blit_busy_writes() || gp2x_sim_unaligned_accesses()) {
    fprintf(stderr, "gp2x_drive: %lu blitter stores while busy, %lu unaligned register accesses\n",
            gp2x_sim_blit_busy_writes(), gp2x_sim_unaligned_accesses());
    return 1;
  }
  return 0;
}
