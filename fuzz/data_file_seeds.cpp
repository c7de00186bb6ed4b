// Writes the fuzzer's seed corpus into the folder it is given: files saved
// by the game's own save code (defaults, a played table, settings at and
// past their ends, a name that fills its 32 bytes), some of them cut short
// and some with a byte edited.
#include <allegro.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "game.h"

namespace {

std::vector<unsigned char> saved() {
  save_game_data();
  std::vector<unsigned char> b;
  FILE *f = fopen("data/quillmoor.dat", "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
  fclose(f);
  return b;
}

void put(const std::string &dir, const std::string &name, const std::vector<unsigned char> &b) {
  std::string path = dir + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || (b.size() && fwrite(b.data(), 1, b.size(), f) != b.size()) || fclose(f) != 0) {
    fprintf(stderr, "data_file_seeds: cannot write %s\n", path.c_str());
    exit(1);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: data_file_seeds FOLDER\n");
    return 2;
  }
  char out[PATH_MAX];
  if (!realpath(argv[1], out)) {
    perror(argv[1]);
    return 1;
  }
  install_allegro(SYSTEM_NONE, &errno, atexit);
  char dir[] = "/tmp/qm_seeds_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("data", 0755) != 0) return 1;
  hiscores = make_hisc_table();
  reset_hisc_table(hiscores, "", 0, 0);

  std::vector<unsigned char> plain = saved();
  put(out, "defaults", plain);
  put(out, "empty", {});
  put(out, "settings-only", std::vector<unsigned char>(plain.begin(), plain.begin() + 16));
  put(out, "cut-in-entry", std::vector<unsigned char>(plain.begin(), plain.begin() + 100));
  put(out, "cut-last-check", std::vector<unsigned char>(plain.begin(), plain.end() - 1));
  std::vector<unsigned char> edited = plain;
  edited[16 + 44 * 2 + 3] ^= 0x20;
  put(out, "edited-name", edited);
  edited = plain;
  edited[16 + 44 * 4 + 40] ^= 1;
  put(out, "edited-check", edited);

  Thisc post = {"Somebody", 150000, 5};
  enter_hisc_table(hiscores, post);
  sort_hisc_table(hiscores);
  window = 0;
  sound_volume = 250;
  music_vol = 0.7999999999999999;
  put(out, "played", saved());

  memset(hiscores[0].name, 'W', sizeof hiscores[0].name);  // no NUL at all
  hiscores[4].score = 0xffffffffu;
  hiscores[4].level = 0xffffffffu;
  sound_volume = -25;
  music_vol = NAN;
  put(out, "full-name-and-odd-settings", saved());

  sound_volume = INT_MAX;
  music_vol = -HUGE_VAL;
  put(out, "settings-past-ends", saved());
  remove("data/quillmoor.dat");
  rmdir("data");
  rmdir(dir);
  return 0;
}
