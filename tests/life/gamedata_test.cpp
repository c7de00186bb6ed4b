// The game data file: its layout, reading it back, refused and cut-short
// files, settings out of range, and saves that cannot complete.
#include <allegro.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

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

TEST_F(GameData, ASaveThatCannotCompleteLeavesThePreviousFile) {
  const std::vector<unsigned char> before = game_data_image(0, 25, 0.2, defaults_);
  write_bytes(FILE_NAME, before);
  window = 0;
  sound_volume = 250;
  music_vol = 0.2;

  // The file system refuses more than 100 bytes of any file.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  save_game_data();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(read_bytes(FILE_NAME), before);
  EXPECT_FALSE(file_there("data/quillmoor.tmp"));

  // The temporary file cannot be made.
  ASSERT_EQ(mkdir("data/quillmoor.tmp", 0755), 0);
  save_game_data();
  EXPECT_EQ(read_bytes(FILE_NAME), before);
  ASSERT_EQ(rmdir("data/quillmoor.tmp"), 0);

  // Once it can, the new settings replace the old.
  save_game_data();
  EXPECT_EQ(read_bytes(FILE_NAME), game_data_image(0, 250, 0.2, defaults_));
}

TEST_F(GameData, AReadOnlyDataFolderLeavesThePreviousFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::vector<unsigned char> before = game_data_image(0, 25, 0.2, defaults_);
  write_bytes(FILE_NAME, before);
  ASSERT_EQ(chmod("data", 0555), 0);
  sound_volume = 250;
  save_game_data();
  EXPECT_EQ(read_bytes(FILE_NAME), before);
}
