// The game data file: the settings followed by the high-score table.
#include "game.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const DATA_FILE = "data/quillmoor.dat";
const char *const DATA_TEMP = "data/quillmoor.tmp";
const long DATA_SIZE = 236;
// The settings, then five entries of a record and its check value.
static_assert(sizeof window == 4 && sizeof sound_volume == 4 && sizeof music_vol == 8,
              "the settings are not 4, 4 and 8 bytes");
static_assert(DATA_SIZE == 16 + 5 * (sizeof(Thisc) + sizeof(uint32_t)), "the file is not 236 bytes");

// The file is not guarded: bring settings read from it into their ranges,
// leaving every valid value as it was.
void check_settings() {
  if (sound_volume < 0) sound_volume = 0;
  else if (sound_volume > 250) sound_volume = 250;
  else if (sound_volume % 25) sound_volume = (sound_volume + 12) / 25 * 25;

  if (isnan(music_vol)) music_vol = 0.5;
  else if (music_vol < 0.0) music_vol = 0.0;
  else if (music_vol > 1.0) music_vol = 1.0;
}

// The music volume is kept as the handheld keeps a double in memory: two
// 32-bit little-endian words, the more significant one first.
void music_vol_image(unsigned char image[8]) {
  uint64_t bits;
  memcpy(&bits, &music_vol, 8);
  for (int i = 0; i < 4; i++) {
    image[i] = static_cast<unsigned char>(bits >> (32 + 8 * i));
    image[4 + i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

void set_music_vol_image(const unsigned char image[8]) {
  uint64_t bits = 0;
  for (int i = 0; i < 4; i++) {
    bits |= static_cast<uint64_t>(image[i]) << (32 + 8 * i);
    bits |= static_cast<uint64_t>(image[4 + i]) << (8 * i);
  }
  memcpy(&music_vol, &bits, 8);
}

// A short read replaces only the bytes it got.
void read_music_vol(PACKFILE *f) {
  unsigned char image[8];
  music_vol_image(image);
  pack_fread(image, 8, f);
  set_music_vol_image(image);
}

void write_music_vol(PACKFILE *f) {
  unsigned char image[8];
  music_vol_image(image);
  pack_fwrite(image, 8, f);
}

void write_game_data(PACKFILE *f) {
  pack_fwrite(&window, 4, f);
  pack_fwrite(&sound_volume, 4, f);
  write_music_vol(f);
  save_hisc_table(hiscores, f);
}

}  // namespace

int load_game_data() {
  PACKFILE *f = pack_fopen(DATA_FILE, "rb");
  if (!f) return 0;
  pack_fread(&window, 4, f);
  pack_fread(&sound_volume, 4, f);
  read_music_vol(f);
  check_settings();
  int ok = load_hisc_table(hiscores, f);
  pack_fclose(f);
  return ok ? 1 : 0;
}

// A file that cannot be opened for writing is left as it is. A plain file is
// written to a file of its own first, which takes the old one's place (with
// its permissions) only when all of it reached the disk: a save that breaks
// off keeps the old file. Where that file cannot be made (a read-only
// folder), and through a symbolic link, whose target is the file to change,
// the file is written in place.
void save_game_data() {
  struct stat st;
  const bool there = lstat(DATA_FILE, &st) == 0;
  if (there) {
    int fd = open(DATA_FILE, O_WRONLY);
    if (fd < 0 && errno != ENOENT) return;
    if (fd >= 0) close(fd);
  }

  if (!there || S_ISREG(st.st_mode)) {
    PACKFILE *f = pack_fopen(DATA_TEMP, "wb");
    if (f) {
      write_game_data(f);
      int closed = pack_fclose(f);
      struct stat temp;
      if (closed == 0 && stat(DATA_TEMP, &temp) == 0 && temp.st_size == DATA_SIZE &&
          (!there || chmod(DATA_TEMP, st.st_mode & 07777) == 0) && rename(DATA_TEMP, DATA_FILE) == 0)
        return;
      remove(DATA_TEMP);
      return;
    }
  }

  PACKFILE *f = pack_fopen(DATA_FILE, "wb");
  if (!f) return;
  write_game_data(f);
  pack_fclose(f);
}
