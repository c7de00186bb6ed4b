// The game data file: the settings followed by the high-score table.
#include "game.h"
#include "files.h"
#include "memfile.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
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
// leaving every value within them as it was (a sound volume between the
// steps of 25 too: the options step it to the ends from there).
void check_settings() {
  if (sound_volume < 0) sound_volume = 0;
  else if (sound_volume > 250) sound_volume = 250;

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

// The file's bytes in memory: what was read from the disk, or what goes to
// it, read and written as a packfile.
struct Image {
  unsigned char bytes[DATA_SIZE];
  long size;  // bytes held
};

// The bytes the game uses, the first 236 or fewer; false when the file is
// not a regular file or a read fails.
bool read_data_file(Image *m) {
  m->size = 0;
  int fd = open_regular(DATA_FILE, O_RDONLY);
  if (fd < 0) return false;
  bool ok = true;
  while (m->size < DATA_SIZE) {
    ssize_t n = read(fd, m->bytes + m->size, DATA_SIZE - m->size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    m->size += n;
  }
  close(fd);
  return ok;
}

bool write_all(int fd, const Image &m) {
  long done = 0;
  while (done < m.size) {
    ssize_t n = write(fd, m.bytes + done, m.size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Puts what was written on the disk. A file system that cannot sync
// (EINVAL) has nothing more to do.
bool sync_file(int fd) { return fsync(fd) == 0 || errno == EINVAL; }

// The whole image over the old bytes in one write, then the file cut to
// its size: whenever the program is stopped, the first 236 bytes hold the
// old table or the new one. A full disk is no obstacle: the bytes that are
// there already take the new ones.
void write_in_place(int fd, const Image &m) {
  if (write_all(fd, m) && ftruncate(fd, m.size) == 0) sync_file(fd);
}

// The data folder, locked: two programs in one folder save one after the
// other, each with the temporary name to itself. -1 when the folder cannot
// be opened; a file system without locks saves unlocked.
int lock_data_folder() {
  int fd = open("data", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0)
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  return fd;
}

// Signals from outside wait while the file changes, so that a save is never
// torn; the program's own faults are not held.
void hold_signals(sigset_t *was) {
  sigset_t held;
  sigfillset(&held);
  for (int fault : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS })
    sigdelset(&held, fault);
  pthread_sigmask(SIG_BLOCK, &held, was);
}

enum Replace { REPLACED, BROKE_OFF, NO_SPACE, CANNOT };

// Writes a file of our own at the temporary name, made new, puts it on the
// disk and then in the old file's place with the old file's mode, and syncs
// the folder (folder: its descriptor, or -1). Whatever stands at that name
// already (a save cut off, a link put there) is never opened: it is removed
// and the file made anew. NO_SPACE: the file system is full, and nothing
// changed.
Replace replace_data_file(const Image &m, const struct stat *old, int folder) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL;
  int fd = open_own_regular(DATA_TEMP, flags);
  if (fd < 0 && errno == EEXIST && unlink(DATA_TEMP) == 0) fd = open_own_regular(DATA_TEMP, flags);
  if (fd < 0) return errno == ENOSPC ? NO_SPACE : CANNOT;
  Replace r = REPLACED;
  if (!write_all(fd, m))
    r = errno == ENOSPC ? NO_SPACE : BROKE_OFF;
  else if (old && fchmod(fd, old->st_mode & 07777) != 0)
    r = CANNOT;
  else if (!sync_file(fd))
    r = errno == ENOSPC ? NO_SPACE : BROKE_OFF;
  else if (rename(DATA_TEMP, DATA_FILE) != 0)
    r = CANNOT;
  if (r == REPLACED) {
    // On FAT the file's own entry in the folder, with its size and first
    // cluster, is written with the file: synced again under its new name,
    // and the folder too for the file systems that keep entries apart.
    sync_file(fd);
    if (folder >= 0) fsync(folder);
  }
  close(fd);  // after the sync it has nothing more to report
  if (r != REPLACED) unlink(DATA_TEMP);
  return r;
}

// The image to the disk, the folder locked (see save_game_data).
void write_data_file(const Image &m, int folder) {
  struct stat st;
  if (lstat(DATA_FILE, &st) != 0) {
    if (errno != ENOENT || replace_data_file(m, nullptr, folder) != CANNOT) return;
    int fd = open_own_regular(DATA_FILE, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) return;
    if (write_all(fd, m)) sync_file(fd);
    close(fd);
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    // The file the link leads to decides, as a file at the name would; a
    // link that leads nowhere stands for no file.
    if (stat(DATA_FILE, &st) != 0) {
      if (errno == ENOENT) replace_data_file(m, nullptr, folder);
    } else if (S_ISREG(st.st_mode) && access(DATA_FILE, W_OK) == 0) {
      replace_data_file(m, &st, folder);
    }
    return;
  }
  int fd = open_own_regular(DATA_FILE, O_WRONLY);
  if (fd < 0) return;
  const Replace r = replace_data_file(m, &st, folder);
  if (r == CANNOT || r == NO_SPACE) write_in_place(fd, m);
  close(fd);
}

}  // namespace

int load_game_data() {
  Image m;
  if (!read_data_file(&m)) return 0;
  MemFile mf = memfile_to_read(m.bytes, m.size);
  PACKFILE *f = open_memfile(&mf);
  if (!f) return 0;
  pack_fread(&window, 4, f);
  pack_fread(&sound_volume, 4, f);
  read_music_vol(f);
  check_settings();
  int ok = load_hisc_table(hiscores, f);
  pack_fclose(f);
  return ok ? 1 : 0;
}

// Only a regular file, or a link to one, holds the game data: anything else
// at the name (a FIFO, a folder, a device) is left as it is, and so is a
// file that cannot be opened for writing. The file is written to a file of
// its own first, which takes the old one's place only when all of it
// reached the disk: a save that breaks off keeps the old file. A link is
// replaced so, never written through: the file it leads to stays as it
// was. Where that file cannot be made or cannot take the old one's place (a
// read-only folder; a sticky one where the file is another user's), or the
// disk is full, a plain file is written in place. Two programs saving in
// one folder take turns, and signals from outside wait for the save's end.
void save_game_data() {
  Image m = {};
  MemFile mf = memfile_to_write(m.bytes, DATA_SIZE);
  PACKFILE *f = open_memfile(&mf);
  if (!f) return;
  pack_fwrite(&window, 4, f);
  pack_fwrite(&sound_volume, 4, f);
  write_music_vol(f);
  save_hisc_table(hiscores, f);
  pack_fclose(f);
  m.size = mf.end - m.bytes;

  const int folder = lock_data_folder();
  sigset_t was;
  hold_signals(&was);
  write_data_file(m, folder);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  if (folder >= 0) close(folder);
}
