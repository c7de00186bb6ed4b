// The game data file: its layout, reading it back, refused and cut-short
// files, names that are not a regular file or cannot be read, settings out
// of range, and saves that meet protected files, links, FIFOs, folders, a
// rename that fails and a full disk.
#include <allegro.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <string>

#include "files.h"
#include "game.h"
#include "scratch_dir.h"

namespace {

struct AllegroNone : ::testing::Environment {
  void SetUp() override { ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0); }
};
const auto *const env = ::testing::AddGlobalTestEnvironment(new AllegroNone);

const char *const FILE_NAME = "data/quillmoor.dat";
const char *const TEMP_NAME = "data/quillmoor.tmp";

uint64_t bits_of(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}

class GameData : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    hiscores = make_hisc_table();
    reset_hisc_table(hiscores, "Pekka", 0, 0);
    memcpy(defaults_, hiscores, sizeof defaults_);
    window = 1;
    sound_volume = 150;
    music_vol = 0.5;
  }
  void TearDown() override {
    destroy_hisc_table(hiscores);
    hiscores = nullptr;
    ScratchDir::TearDown();
  }
  Thisc defaults_[5];
};

// The mode a file made with 0666 gets here.
mode_t made_mode() {
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

enum SaveResult { SAVED, NO_PLAYER, FAILED };

uid_t player_uid;
gid_t player_gid;

int own_by_player(const char *path, const struct stat *, int, FTW *) {
  return lchown(path, player_uid, player_gid);
}

// save_game_data in a child process, as the user nobody when the tests run
// as root, optionally with the file system refusing more than 100 bytes of
// any file. The scratch folder becomes nobody's first; then, still as the
// tests' own user, `then` runs.
SaveResult save_as_a_player(bool full_disk, const std::function<void()> &then) {
  const bool root = geteuid() == 0;
  if (root) {
    const passwd *pw = getpwnam("nobody");
    if (!pw) return NO_PLAYER;
    player_uid = pw->pw_uid;
    player_gid = pw->pw_gid;
    if (nftw(".", own_by_player, 8, FTW_PHYS) != 0) return NO_PLAYER;
  }
  if (then) then();
  if (then) then();
  pid_t pid = fork();
  if (pid < 0) return FAILED;
  if (pid == 0) {
    alarm(20);  // a save that waits ends here, not as a hang
    if (root && (setgroups(0, nullptr) != 0 || setgid(player_gid) != 0 || setuid(player_uid) != 0)) _exit(77);
    if (full_disk) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit small = {100, 100};
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(1);
    }
    save_game_data();
    _exit(0);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return FAILED;
  return WEXITSTATUS(status) == 0 ? SAVED : WEXITSTATUS(status) == 77 ? NO_PLAYER : FAILED;
}

}  // namespace

TEST_F(GameData, AFirstRunWritesTheDefaultsIn236Bytes) {
  save_game_data();
  std::vector<unsigned char> bytes = read_bytes(FILE_NAME);
  ASSERT_EQ(bytes.size(), 236u);
  const std::vector<unsigned char> head = {0x01, 0, 0, 0, 0x96, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 16), head);
  EXPECT_EQ(bytes, game_data_image(1, 150, 0.5, defaults_));
  EXPECT_FALSE(file_there("data/quillmoor.tmp"));
}

TEST_F(GameData, WhatWasSavedIsReadBackBitForBit) {
  window = 0;
  sound_volume = 75;
  music_vol = 0.5 + 0.1 + 0.1 + 0.1;  // 0.7999999999999999, three steps up
  const double saved_vol = music_vol;
  Thisc post = {"Player", 123456, 7};
  enter_hisc_table(hiscores, post);
  sort_hisc_table(hiscores);
  Thisc saved[5];
  memcpy(saved, hiscores, sizeof saved);
  save_game_data();

  window = 1;
  sound_volume = 150;
  music_vol = 0.5;
  reset_hisc_table(hiscores, "Pekka", 0, 0);
  EXPECT_EQ(load_game_data(), 1);
  EXPECT_EQ(window, 0);
  EXPECT_EQ(sound_volume, 75);
  EXPECT_EQ(bits_of(music_vol), bits_of(saved_vol));
  EXPECT_EQ(memcmp(hiscores, saved, sizeof saved), 0);
}

TEST_F(GameData, WithoutAFileNothingIsRead) {
  window = 5;
  sound_volume = 100;
  music_vol = 0.3;
  EXPECT_EQ(load_game_data(), 0);
  EXPECT_EQ(window, 5);
  EXPECT_EQ(sound_volume, 100);
  EXPECT_EQ(music_vol, 0.3);
}

TEST_F(GameData, AnEditedEntryIsRefusedButTheSettingsAreRead) {
  std::vector<unsigned char> bytes = game_data_image(0, 200, 0.1, defaults_);
  bytes[16 + 44 * 2 + 32] ^= 1;  // entry 2's score
  write_bytes(FILE_NAME, bytes);
  EXPECT_EQ(load_game_data(), 0);
  EXPECT_EQ(window, 0);
  EXPECT_EQ(sound_volume, 200);
  EXPECT_EQ(music_vol, 0.1);
}

TEST_F(GameData, ACutShortFileIsRefusedAndFillsOnlyTheSettingsItHolds) {
  const std::vector<unsigned char> full = game_data_image(0, 50, 1.0, defaults_);
  struct Case { size_t len; int window; int sound_volume; double music_vol; } cases[] = {
      {0, 9, 100, 0.2}, {4, 0, 100, 0.2}, {8, 0, 50, 0.2}, {16, 0, 50, 1.0},
      {100, 0, 50, 1.0}, {235, 0, 50, 1.0},
  };
  for (const Case &c : cases) {
    write_bytes(FILE_NAME, std::vector<unsigned char>(full.begin(), full.begin() + c.len));
    window = 9;
    sound_volume = 100;
    music_vol = 0.2;
    EXPECT_EQ(load_game_data(), 0) << c.len;
    EXPECT_EQ(window, c.window) << c.len;
    EXPECT_EQ(sound_volume, c.sound_volume) << c.len;
    EXPECT_EQ(music_vol, c.music_vol) << c.len;
  }
}

// A name that is not a regular file, or a file whose reading fails, is a
// file that cannot be opened: nothing of it is read, however good its bytes.
// A read that waits ends the test program (the alarm).
TEST_F(GameData, OnlyARegularFileThatReadsWithoutAnErrorIsRead) {
  const std::vector<unsigned char> good = game_data_image(0, 200, 0.1, defaults_);
  int fifo_end = -1;  // the test's own end of a FIFO, with a whole file in it
  auto fifo_with_a_file = [&] {
    if (mkfifo(FILE_NAME, 0644) != 0) return false;
    fifo_end = open(FILE_NAME, O_RDWR | O_NONBLOCK);
    return fifo_end >= 0 && write(fifo_end, good.data(), good.size()) == (ssize_t)good.size();
  };
  // /proc/self/mem is a regular file whose first byte, at address 0, cannot be read.
  auto unreadable = [] {
    int fd = open("/proc/self/mem", O_RDONLY);
    char c;
    const bool fails = fd >= 0 && read(fd, &c, 1) < 0;
    if (fd >= 0) close(fd);
    return fails && symlink("/proc/self/mem", FILE_NAME) == 0;
  };
  struct Case {
    const char *what;
    std::function<bool()> arrange;  // false: cannot be made here
  } cases[] = {
      {"a FIFO with a whole file in it", fifo_with_a_file},
      {"a FIFO with no writer", [] { return mkfifo(FILE_NAME, 0644) == 0; }},
      {"a folder", [] { return mkdir(FILE_NAME, 0755) == 0; }},
      {"a link to a folder", [] { return mkdir("elsewhere", 0755) == 0 && symlink("../elsewhere", FILE_NAME) == 0; }},
      // Its zeros would pass: an all-zero entry's check value is 0.
      {"a link to a device of zeros", [] { return symlink("/dev/zero", FILE_NAME) == 0; }},
      {"a regular file that cannot be read", unreadable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (!c.arrange()) {
      ASSERT_STREQ(c.what, "a regular file that cannot be read") << "cannot make the case";
      continue;  // no unreadable file on this system
    }
    window = 5;
    sound_volume = 100;
    music_vol = 0.3;
    alarm(20);
    EXPECT_EQ(load_game_data(), 0);
    alarm(0);
    EXPECT_EQ(window, 5);
    EXPECT_EQ(sound_volume, 100);
    EXPECT_EQ(music_vol, 0.3);
    EXPECT_EQ(memcmp(hiscores, defaults_, sizeof defaults_), 0);
    if (fifo_end >= 0) close(fifo_end);
    fifo_end = -1;
  }
}

TEST_F(GameData, SettingsOutOfRangeComeToTheNearestValidValue) {
  struct Case { int32_t in; int32_t out; } volumes[] = {
      {0, 0}, {25, 25}, {150, 150}, {250, 250}, {-1, 0}, {-30, 0},
      {std::numeric_limits<int32_t>::min(), 0}, {251, 250}, {275, 250},
      {std::numeric_limits<int32_t>::max(), 250},
      // Within the range a value between the steps stays as read.
      {12, 12}, {13, 13}, {37, 37}, {240, 240}, {249, 249},
  };
  for (const Case &c : volumes) {
    write_bytes(FILE_NAME, game_data_image(1, c.in, 0.5, defaults_));
    EXPECT_EQ(load_game_data(), 1) << c.in;
    EXPECT_EQ(sound_volume, c.out) << c.in;
  }

  const double inf = std::numeric_limits<double>::infinity();
  struct MusicCase { double in; double out; } musics[] = {
      {0.0, 0.0}, {1.0, 1.0}, {0.7999999999999999, 0.7999999999999999}, {0.30000000000000004, 0.30000000000000004},
      {-0.0, -0.0}, {-0.1, 0.0}, {1.5, 1.0}, {1e300, 1.0}, {inf, 1.0}, {-inf, 0.0},
      {std::numeric_limits<double>::quiet_NaN(), 0.5}, {-std::numeric_limits<double>::quiet_NaN(), 0.5},
  };
  for (const MusicCase &c : musics) {
    write_bytes(FILE_NAME, game_data_image(1, 150, c.in, defaults_));
    EXPECT_EQ(load_game_data(), 1) << c.in;
    EXPECT_EQ(bits_of(music_vol), bits_of(c.out)) << c.in;
  }
}

// Saves that meet a file or folder the player cannot write, links, FIFOs and
// folders at the file's or the temporary name, a rename refused, or a file
// system that stops them. Each save runs in a child process of its own, as
// the user nobody when the tests run as root (root writes anywhere).
TEST_F(GameData, SavesThatMeetProtectionLinksFifosFoldersOrAFullDisk) {
  const std::vector<unsigned char> before = game_data_image(0, 25, 0.2, defaults_);
  const std::vector<unsigned char> after = game_data_image(0, 250, 0.2, defaults_);
  enum Want { NEW, OLD, NONE, KEPT };  // KEPT: what stands at the name stays, of its kind
  struct Case {
    const char *what;
    std::function<void()> arrange;
    const char *file;  // where the data file's contents are, through any link
    Want want;
    mode_t mode;       // of that file afterwards
    bool full_disk;
    std::function<void()> then;  // once the folder is the player's; only as root
  };
  const char *LINKED = "kept.dat";
  const char *VICTIM = "victim.txt";  // what a link planted at the temporary name points at
  auto file = [&](const char *path, mode_t mode) {
    write_bytes(path, before);
    ASSERT_EQ(chmod(path, mode), 0);
  };
  auto link = [&](mode_t mode) {
    file(LINKED, mode);
    ASSERT_EQ(symlink("../kept.dat", FILE_NAME), 0);
  };
  auto plant = [&](bool target_there) {
    file(FILE_NAME, 0644);
    if (target_there) write_bytes(VICTIM, {'n', 'o', 't', ' ', 'g', 'a', 'm', 'e', ' ', 'd', 'a', 't', 'a'});
    ASSERT_EQ(symlink("../victim.txt", TEMP_NAME), 0);
  };
  auto fifo = [](const char *path) { ASSERT_EQ(mkfifo(path, 0644), 0); };
  auto read_only_data = [] { ASSERT_EQ(chmod("data", 0555), 0); };
  // A folder open to all, sticky: a file in it is renamed over only by its owner.
  auto others_in_sticky_folder = [] {
    ASSERT_EQ(chown("data", 0, 0), 0);
    ASSERT_EQ(chmod("data", 01777), 0);
    ASSERT_EQ(chown(FILE_NAME, 0, 0), 0);
  };
  const Case cases[] = {
      {"a writable file is replaced and keeps its mode", [&] { file(FILE_NAME, 0600); }, FILE_NAME, NEW,
       0600, false},
      {"a write-protected file is left as it is", [&] { file(FILE_NAME, 0444); }, FILE_NAME, OLD, 0444, false},
      {"a writable file in a read-only folder is written in place",
       [&] { file(FILE_NAME, 0644); read_only_data(); }, FILE_NAME, NEW, 0644, false},
      {"a write-protected file in a read-only folder is left as it is",
       [&] { file(FILE_NAME, 0444); read_only_data(); }, FILE_NAME, OLD, 0444, false},
      {"no file in a read-only folder", read_only_data, FILE_NAME, NONE, 0, false},
      {"a link to a writable file is replaced by a file of its mode, its target left as it was",
       [&] { link(0640); }, FILE_NAME, NEW, 0640, false},
      {"a link to a write-protected file is left as it is", [&] { link(0444); }, LINKED, OLD, 0444, false},
      {"a link that leads nowhere is replaced by the file, and makes none where it points",
       [] { ASSERT_EQ(symlink("../victim.txt", FILE_NAME), 0); }, FILE_NAME, NEW, made_mode(), false},
      {"a link, and the temporary file cannot be made: nothing is written through it",
       [&] { link(0644); ASSERT_EQ(mkdir(TEMP_NAME, 0755), 0); }, LINKED, OLD, 0644, false},
      {"a link in a read-only folder is left as it is", [&] { link(0644); read_only_data(); }, LINKED, OLD,
       0644, false},
      {"the temporary file cannot be made: written in place",
       [&] { file(FILE_NAME, 0644); ASSERT_EQ(mkdir(TEMP_NAME, 0755), 0); }, FILE_NAME, NEW, 0644, false},
      {"the file system refuses more than 100 bytes", [&] { file(FILE_NAME, 0644); }, FILE_NAME, OLD, 0644,
       true},
      {"a link planted at the temporary name is not followed", [&] { plant(true); }, FILE_NAME, NEW, 0644,
       false},
      {"a link at the temporary name to no file makes none", [&] { plant(false); }, FILE_NAME, NEW, 0644, false},
      {"a FIFO at the temporary name is not waited on",
       [&] { file(FILE_NAME, 0644); fifo(TEMP_NAME); }, FILE_NAME, NEW, 0644, false},
      {"a FIFO at the file's name is left as it is, and not waited on", [&] { fifo(FILE_NAME); }, FILE_NAME,
       KEPT, 0, false},
      {"a folder at the file's name is left as it is", [] { ASSERT_EQ(mkdir(FILE_NAME, 0755), 0); }, FILE_NAME,
       KEPT, 0, false},
      {"a link to a folder is left as it is",
       [] { ASSERT_EQ(mkdir("elsewhere", 0755), 0); ASSERT_EQ(symlink("../elsewhere", FILE_NAME), 0); },
       FILE_NAME, KEPT, 0, false},
      {"a rename refused (another user's file, a sticky folder): written in place",
       [&] { file(FILE_NAME, 0666); }, FILE_NAME, NEW, 0666, false, others_in_sticky_folder},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.then && geteuid() != 0) continue;  // only root gives a file to another user
    TearDown();
    SetUp();
    window = 0;
    sound_volume = 250;
    music_vol = 0.2;
    c.arrange();
    struct stat was;
    const bool there = lstat(FILE_NAME, &was) == 0;
    char was_target[64] = {};
    const bool linked = there && S_ISLNK(was.st_mode);
    if (linked) ASSERT_GT(readlink(FILE_NAME, was_target, sizeof was_target - 1), 0);
    const std::vector<unsigned char> victim = read_bytes(VICTIM);
    const bool victim_there = file_there(VICTIM);

    switch (save_as_a_player(c.full_disk, c.then)) {
      case SAVED: break;
      case NO_PLAYER: GTEST_SKIP() << "cannot save as the user nobody here";
      case FAILED: ADD_FAILURE() << "the save did not end normally"; continue;
    }

    struct stat st;
    if (c.want == NONE) {
      EXPECT_NE(lstat(c.file, &st), 0);
    } else if (c.want == KEPT) {
      ASSERT_EQ(lstat(c.file, &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, was.st_mode & S_IFMT);
    } else {
      EXPECT_EQ(read_bytes(c.file), c.want == NEW ? after : before);
      ASSERT_EQ(stat(c.file, &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    if (linked && c.want == NEW) {
      // The link gave way to a file of our own; what it led to is as it was.
      ASSERT_EQ(lstat(FILE_NAME, &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      if (was_target == std::string("../kept.dat")) EXPECT_EQ(read_bytes(LINKED), before);
    } else if (linked) {
      char target[64] = {};
      EXPECT_GT(readlink(FILE_NAME, target, sizeof target - 1), 0);
      EXPECT_STREQ(target, was_target);
    }
    EXPECT_EQ(file_there(VICTIM), victim_there);
    EXPECT_EQ(read_bytes(VICTIM), victim);
    EXPECT_FALSE(lstat(TEMP_NAME, &st) == 0 && !S_ISDIR(st.st_mode)) << "a temporary file is left";
  }
}
