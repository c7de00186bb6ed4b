// Writes a game data file with the game's own save: the settings and a
// score table given on the command line.
//   qm_seed_scores FOLDER WINDOW SOUND_VOL MUSIC_VOL (NAME SCORE LEVEL) x5
// The file lands in FOLDER/data/quillmoor.dat.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "game.h"

int main(int argc, char **argv) {
  if (argc != 5 + 3 * 5) {
    fprintf(stderr, "usage: %s FOLDER WINDOW SOUND_VOL MUSIC_VOL (NAME SCORE LEVEL) x5\n", argv[0]);
    return 2;
  }
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0 || chdir(argv[1]) != 0) {
    perror(argv[1]);
    return 1;
  }
  window = atoi(argv[2]);
  sound_volume = atoi(argv[3]);
  music_vol = strtod(argv[4], nullptr);
  hiscores = make_hisc_table();
  for (int i = 0; i < 5; i++) {
    Thisc &e = hiscores[i];
    memset(e.name, 0, sizeof e.name);
    strncpy(e.name, argv[5 + 3 * i], sizeof e.name - 1);
    e.score = static_cast<uint32_t>(strtoul(argv[6 + 3 * i], nullptr, 10));
    e.level = static_cast<uint32_t>(strtoul(argv[7 + 3 * i], nullptr, 10));
  }
  save_game_data();
  destroy_hisc_table(hiscores);
  return access("data/quillmoor.dat", F_OK) == 0 ? 0 : 1;
}
