// The game data file: its layout, reading it back, refused and cut-short
// files, settings out of range, and saves that meet protected files, links
// and a full disk.
#include <allegro.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <limits>

#include "files.h"
#include "game.h"
#include "scratch_dir.h"

namespace {

struct AllegroNone : ::testing::Environment {
  void SetUp() override { ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0); }
};
const auto *const env = ::testing::AddGlobalTestEnvironment(new AllegroNone);

const char *const FILE_NAME = "data/quillmoor.dat";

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

enum SaveResult { SAVED, NO_PLAYER, FAILED };

uid_t player_uid;
gid_t player_gid;

int own_by_player(const char *path, const struct stat *, int, FTW *) {
  return lchown(path, player_uid, player_gid);
}

// save_game_data in a child process, as the user nobody when the tests run
// as root, optionally with the file system refusing more than 100 bytes of
// any file. The scratch folder becomes nobody's first.
SaveResult save_as_a_player(bool full_disk) {
  const bool root = geteuid() == 0;
  if (root) {
    const passwd *pw = getpwnam("nobody");
    if (!pw) return NO_PLAYER;
    player_uid = pw->pw_uid;
    player_gid = pw->pw_gid;
    if (nftw(".", own_by_player, 8, FTW_PHYS) != 0) return NO_PLAYER;
  }
  pid_t pid = fork();
  if (pid < 0) return FAILED;
  if (pid == 0) {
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

TEST_F(GameData, SettingsOutOfRangeComeToTheNearestValidValue) {
  struct Case { int32_t in; int32_t out; } volumes[] = {
      {0, 0}, {25, 25}, {150, 150}, {250, 250}, {-1, 0}, {-30, 0},
      {std::numeric_limits<int32_t>::min(), 0}, {251, 250}, {275, 250},
      {std::numeric_limits<int32_t>::max(), 250}, {12, 0}, {13, 25}, {37, 25}, {38, 50}, {249, 250},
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

// Saves that meet a file or folder the player cannot write, a link, or a
// file system that stops them. Each save runs in a child process of its own,
// as the user nobody when the tests run as root (root writes anywhere).
TEST_F(GameData, SavesThatMeetProtectionLinksOrAFullDisk) {
  const std::vector<unsigned char> before = game_data_image(0, 25, 0.2, defaults_);
  const std::vector<unsigned char> after = game_data_image(0, 250, 0.2, defaults_);
  enum Want { NEW, OLD, NONE };
  struct Case {
    const char *what;
    std::function<void()> arrange;
    const char *file;  // where the data file's contents are, through any link
    Want want;
    mode_t mode;       // of that file afterwards
    bool full_disk;
  };
  const char *LINKED = "kept.dat";
  auto file = [&](const char *path, mode_t mode) {
    write_bytes(path, before);
    ASSERT_EQ(chmod(path, mode), 0);
  };
  auto link = [&](mode_t mode) {
    file(LINKED, mode);
    ASSERT_EQ(symlink("../kept.dat", FILE_NAME), 0);
  };
  auto read_only_data = [] { ASSERT_EQ(chmod("data", 0555), 0); };
  const Case cases[] = {
      {"a writable file is replaced and keeps its mode", [&] { file(FILE_NAME, 0600); }, FILE_NAME, NEW,
       0600, false},
      {"a write-protected file is left as it is", [&] { file(FILE_NAME, 0444); }, FILE_NAME, OLD, 0444, false},
      {"a writable file in a read-only folder is written in place",
       [&] { file(FILE_NAME, 0644); read_only_data(); }, FILE_NAME, NEW, 0644, false},
      {"a write-protected file in a read-only folder is left as it is",
       [&] { file(FILE_NAME, 0444); read_only_data(); }, FILE_NAME, OLD, 0444, false},
      {"no file in a read-only folder", read_only_data, FILE_NAME, NONE, 0, false},
      {"a link to a writable file is written through", [&] { link(0640); }, LINKED, NEW, 0640, false},
      {"a link to a write-protected file is left as it is", [&] { link(0444); }, LINKED, OLD, 0444, false},
      {"the temporary file cannot be made: written in place",
       [&] { file(FILE_NAME, 0644); ASSERT_EQ(mkdir("data/quillmoor.tmp", 0755), 0); }, FILE_NAME, NEW, 0644,
       false},
      {"the file system refuses more than 100 bytes", [&] { file(FILE_NAME, 0644); }, FILE_NAME, OLD, 0644,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    window = 0;
    sound_volume = 250;
    music_vol = 0.2;
    c.arrange();
    struct stat was;
    const bool linked = lstat(FILE_NAME, &was) == 0 && S_ISLNK(was.st_mode);

    switch (save_as_a_player(c.full_disk)) {
      case SAVED: break;
      case NO_PLAYER: GTEST_SKIP() << "cannot save as the user nobody here";
      case FAILED: FAIL() << "the save did not end normally"; break;
    }

    struct stat st;
    if (c.want == NONE) {
      EXPECT_NE(lstat(c.file, &st), 0);
    } else {
      EXPECT_EQ(read_bytes(c.file), c.want == NEW ? after : before);
      ASSERT_EQ(stat(c.file, &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    if (linked) {
      char target[64] = {};
      EXPECT_EQ(readlink(FILE_NAME, target, sizeof target - 1), (ssize_t)strlen("../kept.dat"));
      EXPECT_STREQ(target, "../kept.dat");
    }
    EXPECT_FALSE(lstat("data/quillmoor.tmp", &st) == 0 && !S_ISDIR(st.st_mode)) << "a temporary file is left";
  }
}
