// Draws a menu screen with the game's own drawing code into its buffer and
// writes the picture the LCD shows for it (the palette widened from 6 to 8
// bits per component as the display controller does), as a binary PPM.
//   qm_expect_screen OUT.ppm title|help|scores|credits DATA_DIR [RUN_FOLDER]
// With RUN_FOLDER the score table is the one of its game data file,
// otherwise the defaults of a first run.
//   qm_expect_screen OUT.ppm loading
// writes the compiled-in loading image alone, in its own palette, and its
// opaque pixels as OUT.ppm.mask (a PGM, 255 where the image covers).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "game.h"
#include "startup.h"

namespace {

int widen(int c) { return ((c << 2) | (c >> 4)) & 0xFF; }

bool write_ppm(const char *path, BITMAP *bmp, const RGB *pal) {
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  fprintf(f, "P6\n%d %d\n255\n", bmp->w, bmp->h);
  for (int y = 0; y < bmp->h; y++)
    for (int x = 0; x < bmp->w; x++) {
      const RGB &c = pal[getpixel(bmp, x, y)];
      unsigned char px[3] = {(unsigned char)widen(c.r), (unsigned char)widen(c.g),
                             (unsigned char)widen(c.b)};
      fwrite(px, 1, 3, f);
    }
  return fclose(f) == 0;
}

}  // namespace

bool write_loading(const char *path) {
  BITMAP *img = static_cast<BITMAP *>(data[0].dat);
  const RGB *pal = static_cast<RGB *>(data[1].dat);
  if (!write_ppm(path, img, pal)) return false;
  FILE *f = fopen((std::string(path) + ".mask").c_str(), "wb");
  if (!f) return false;
  fprintf(f, "P5\n%d %d\n255\n", img->w, img->h);
  for (int y = 0; y < img->h; y++)
    for (int x = 0; x < img->w; x++) fputc(getpixel(img, x, y) ? 255 : 0, f);
  return fclose(f) == 0;
}

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[2]) == "loading") {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(8);
    return write_loading(argv[1]) ? 0 : 1;
  }
  if (argc < 4 || argc > 5) {
    fprintf(stderr, "usage: %s OUT.ppm title|help|scores|credits DATA_DIR [RUN_FOLDER]\n", argv[0]);
    return 2;
  }
  const std::string screen_name = argv[2];
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  set_color_depth(8);

  packfile_password(QUILLMOOR_DATA_PASSWORD);
  gfx = load_datafile((std::string(argv[3]) + "/gfx.dat").c_str());
  packfile_password(NULL);
  if (!gfx) {
    fprintf(stderr, "%s: cannot load gfx.dat\n", argv[3]);
    return 1;
  }
  RGB *main_pal = static_cast<RGB *>(gfx[0].dat);
  fix_palettes(main_pal, static_cast<RGB *>(gfx[4].dat));
  set_palette(main_pal);

  hiscores = make_hisc_table();
  if (argc == 5) {
    if (chdir(argv[4]) != 0 || !load_game_data()) {
      fprintf(stderr, "%s: no game data file it accepts\n", argv[4]);
      return 1;
    }
  } else {
    reset_hisc_table(hiscores, "Pekka", 0, 0);
  }

  swap_screen = create_bitmap(320, 240);
  if (screen_name == "title") draw_title();
  else if (screen_name == "help") draw_help();
  else if (screen_name == "scores") draw_scores();
  else if (screen_name == "credits") {
    // The credits wait for 250 ticks: a stand-in timer says they passed.
    screen = create_bitmap(320, 240);
    std::atomic<bool> done{false};
    std::thread ticks([&] {
      while (!done) {
        cycle_count = 1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    show_credits();
    done = true;
    ticks.join();
  } else {
    return 2;
  }

  if (!write_ppm(argv[1], swap_screen, main_pal)) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
