// The start of a level, once its world stands: settle it, show it, fade its
// palette in and start the banner, the start sample and the music.
#include <algorithm>

#include "game.h"

void start_level() {
  for (int &guard : sound_box)
    guard = 0;

  log("  starting game play");
  update_game();
  draw_game();
  blit_to_screen(swap_screen);

  // Each level lies further towards the night palette.
  PALETTE pal;
  int p = std::min(int((level - 1) * 9.0), 64);
  fade_interpolate((RGB *)gfx[0].dat, (RGB *)gfx[4].dat, pal, p, 0, 255);
  fade_in(pal, 16);

  show_level_name = 200;
  play_sound(1, 100, 100);

  if (music_vol > 0.0) {
    log("  starting music");
    play_music(0, 0);
    log("    ok");
  }

  // Drop the ticks that came while the level was built.
  cycle_count.store(0);
}
