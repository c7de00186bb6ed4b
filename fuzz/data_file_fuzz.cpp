// Any bytes as "data/quillmoor.dat": the reader must take them without a
// fault, leave the settings in their ranges, refuse a file too short for
// the table, and a table it takes must draw, rank and save back unchanged.
#include <allegro.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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

const char *const FILE_NAME = "data/quillmoor.dat";
const size_t FILE_SIZE = 236;
const size_t TABLE_AT = 16;
const int ENTRIES = 5;

BITMAP *page = nullptr;
// The reader works on a fixed name: an input runs in a scratch folder of
// our own, and the fuzzer's own work in the folder it was started in.
char scratch[] = "/tmp/qm_fuzz_XXXXXX";
int start = -1;

// Whatever the saves left in the data folder goes with it.
void remove_scratch() {
  const std::string data = std::string(scratch) + "/data";
  if (DIR *d = opendir(data.c_str())) {
    while (const dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
  }
  rmdir(data.c_str());
  rmdir(scratch);
}

void check(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "data_file_fuzz: %s\n", what);
    abort();
  }
}

// Findings are written while an input runs, in the scratch folder: the
// fuzzer gets their place as a full name, by default the starting folder.
void artifacts_in_start(int *argc, char ***argv) {
  static std::vector<std::string> args;
  static std::vector<char *> ptrs;
  char here[PATH_MAX];
  check(getcwd(here, sizeof here) != nullptr, "cannot tell the working folder");
  const std::string prefix = "-artifact_prefix=", exact = "-exact_artifact_path=";
  bool given = false;
  for (int i = 0; i < *argc; i++) {
    std::string a = (*argv)[i];
    for (const std::string &flag : {prefix, exact})
      if (a.compare(0, flag.size(), flag) == 0 && a[flag.size()] != '/')
        a = flag + here + "/" + a.substr(flag.size());
    given = given || a.compare(0, prefix.size(), prefix) == 0;
    args.push_back(a);
  }
  if (!given) args.push_back(prefix + here + "/");
  for (std::string &a : args) ptrs.push_back(&a[0]);
  ptrs.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = ptrs.data();
}

void write_file(const uint8_t *data, size_t size) {
  FILE *f = fopen(FILE_NAME, "wb");
  check(f != nullptr, "cannot write the data file");
  if (size) check(fwrite(data, 1, size, f) == size, "short write of the data file");
  check(fclose(f) == 0, "cannot close the data file");
}

std::vector<uint8_t> read_file() {
  std::vector<uint8_t> b;
  FILE *f = fopen(FILE_NAME, "rb");
  check(f != nullptr, "the saved data file is missing");
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return b;
}

void defaults() {
  window = 1;
  sound_volume = 150;
  music_vol = 0.5;
  reset_hisc_table(hiscores, "", 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  artifacts_in_start(argc, argv);
  check(install_allegro(SYSTEM_NONE, &errno, atexit) == 0, "cannot install the library");
  set_color_depth(8);
  page = create_bitmap(320, 240);
  check(page != nullptr, "cannot make a bitmap");
  start = open(".", O_RDONLY | O_DIRECTORY);
  check(start >= 0 && mkdtemp(scratch) != nullptr && chdir(scratch) == 0 && mkdir("data", 0755) == 0 &&
        fchdir(start) == 0, "cannot make the scratch folder");
  atexit(remove_scratch);
  hiscores = make_hisc_table();
  return 0;
}

static void take_file(const uint8_t *data, size_t size) {
  defaults();
  write_file(data, size);
  int ok = load_game_data();

  check(sound_volume >= 0 && sound_volume <= 250, "sound volume out of its range");
  check(!isnan(music_vol) && music_vol >= 0.0 && music_vol <= 1.0, "music volume out of its range");
  if (!ok) return;
  check(size >= FILE_SIZE, "a short file was taken");

  // What the scores screen and the end of a game do with the table.
  draw_hisc_table(hiscores, page, font, 0, 0, 255);
  Thisc table[ENTRIES];
  memcpy(table, hiscores, sizeof table);

  save_game_data();
  std::vector<uint8_t> saved = read_file();
  check(saved.size() == FILE_SIZE, "the saved file is not 236 bytes");
  check(memcmp(saved.data() + TABLE_AT, data + TABLE_AT, FILE_SIZE - TABLE_AT) == 0,
        "the table did not save back as it was read");
  check(load_game_data() == 1, "the saved file is refused");
  check(memcmp(table, hiscores, sizeof table) == 0, "the table did not read back");

  Thisc post = {"", 0, 0};
  memcpy(post.name, data + TABLE_AT, sizeof post.name - 1);
  memcpy(&post.score, data, sizeof post.score);
  post.level = static_cast<uint32_t>(sound_volume);
  if (qualify_hisc_table(hiscores, post)) enter_hisc_table(hiscores, post);
  sort_hisc_table(hiscores);
  for (int i = 0; i + 1 < ENTRIES; i++)
    check(hiscores[i].score >= hiscores[i + 1].score, "the table is not in order");
  draw_hisc_table(hiscores, page, font, 0, 0, 255);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check(chdir(scratch) == 0, "cannot enter the scratch folder");
  take_file(data, size);
  check(fchdir(start) == 0, "cannot go back to the working folder");
  return 0;
}
