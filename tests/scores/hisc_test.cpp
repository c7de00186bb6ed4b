// The high-score table: qualification, entering, sorting, defaults, check
// values, its saved block and its drawing.
#include <allegro.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "files.h"
#include "hisc.h"

namespace {

struct AllegroNone : ::testing::Environment {
  void SetUp() override { ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0); }
};
const auto *const env = ::testing::AddGlobalTestEnvironment(new AllegroNone);

// The whole entry is zeroed first, so the bytes after the name's NUL are 0 and memcmp comparisons
// are exact; name must fit the 32-byte field.
Thisc entry(const char *name, uint32_t score, uint32_t level) {
  Thisc e;
  memset(&e, 0, sizeof e);
  strcpy(e.name, name);
  e.score = score;
  e.level = level;
  return e;
}

struct Table {
  Thisc *t = make_hisc_table();
  // Built from the defaults, which reset_hisc_table writes whatever name, score and level it is
  // given.
  Table() { reset_hisc_table(t, "Pekka", 0, 0); }
  ~Table() { destroy_hisc_table(t); }
  Thisc &operator[](int i) { return t[i]; }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (int i = 0; i < 5; i++) n.push_back(t[i].name);
    return n;
  }
};

// One file per test, as the tests may run side by side in one folder.
std::string block_path() {
  return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin";
}

void save(Table &table) {
  PACKFILE *f = pack_fopen(block_path().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  save_hisc_table(table.t, f);
  pack_fclose(f);
}

// Gives -1 when the file cannot be opened, otherwise whatever load_hisc_table returns.
int load(Table &table) {
  PACKFILE *f = pack_fopen(block_path().c_str(), "rb");
  if (!f) return -1;
  int ok = load_hisc_table(table.t, f);
  pack_fclose(f);
  return ok;
}

uint32_t le32(const std::vector<unsigned char> &b, size_t at) {
  // Little-endian; the top byte is widened to uint32_t before it is shifted by 24. Bytes 40 E2 01
  // 00 give 123456.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

TEST(HiscDefaults, ResetGivesTheFiveBuiltInEntriesWhateverTheTableHeld) {
  Thisc *t = make_hisc_table();
  ASSERT_NE(t, nullptr);
  // Filling with 0xAB shows which bytes the reset writes: only the name text, its NUL, the score
  // and the level.
  memset(t, 0xAB, 5 * sizeof(Thisc));
  reset_hisc_table(t, "Someone", 7, 9);

  const Thisc expected[5] = {
      entry("Quillmoor", 400000, 8),         entry("Tin Kettle Studio", 200000, 6),
      entry("Pekka Vrenk", 100000, 4),       entry("Pim the Pelicanist", 50000, 2),
      entry("Rufus the Raincoat", 10000, 1),
  };
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(t[i].name, expected[i].name) << i;
    EXPECT_EQ(t[i].score, expected[i].score) << i;
    EXPECT_EQ(t[i].level, expected[i].level) << i;
    // The bytes after the NUL are left as they were.
    size_t len = strlen(expected[i].name);
    for (size_t b = len + 1; b < 32; b++) EXPECT_EQ(static_cast<unsigned char>(t[i].name[b]), 0xAB);
  }
  destroy_hisc_table(t);
}

TEST(HiscQualify, OnlyTheScoreAgainstTheLowestEntryCounts) {
  struct Case { uint32_t score; int qualifies; } cases[] = {
      {0, 0}, {9999, 0}, {10000, 0}, {10001, 1}, {0x80000000u, 1}, {0xFFFFFFFFu, 1},
  };
  Table table;
  for (const Case &c : cases)
    EXPECT_EQ(qualify_hisc_table(table.t, entry("x", c.score, 0)), c.qualifies) << c.score;

  // Levels and names play no part; a score of 0 never qualifies.
  for (int i = 0; i < 5; i++) table[i] = entry("", 0, 0);
  EXPECT_EQ(qualify_hisc_table(table.t, entry("x", 0, 99)), 0);
  EXPECT_EQ(qualify_hisc_table(table.t, entry("x", 1, 0)), 1);
}

TEST(HiscEnter, AResultBetweenTheEntriesLandsInItsRowAfterTheSort) {
  Table table;
  // Entering overwrites the lowest row, 10000 in row 4, without sorting.
  enter_hisc_table(table.t, entry("New", 150000, 3));
  EXPECT_STREQ(table[4].name, "New");
  sort_hisc_table(table.t);
  EXPECT_EQ(table.names(), (std::vector<std::string>{"Quillmoor", "Tin Kettle Studio", "New",
                                                      "Pekka Vrenk", "Pim the Pelicanist"}));
  EXPECT_EQ(table[2].score, 150000u);
  EXPECT_EQ(table[2].level, 3u);
}

TEST(HiscEnter, TheLowestScoreOrLowestLevelRuleDecidesTies) {
  // With scores tied at 200, the row with the lower level is replaced; with equal levels, row 3 is
  // replaced.
  struct Case { uint32_t level3, level4; int overwritten; } cases[] = {
      {1, 2, 3},  // entry 4 passes neither test against entry 3's values
      {2, 1, 4},  // entry 4's level is lower
      {2, 2, 3},
  };
  for (const Case &c : cases) {
    Table table;
    table[0] = entry("a", 900, 5);
    table[1] = entry("b", 800, 5);
    table[2] = entry("c", 700, 5);
    table[3] = entry("d", 200, c.level3);
    table[4] = entry("e", 200, c.level4);
    enter_hisc_table(table.t, entry("New", 500, 1));
    for (int i = 0; i < 5; i++)
      EXPECT_EQ(std::string(table[i].name) == "New", i == c.overwritten)
          << "levels " << c.level3 << "," << c.level4 << " entry " << i;
  }
}

TEST(HiscEnter, NothingChangesWhenEveryEntryIsAtTheStartValues) {
  Table table;
  // Every score is at least 10000000 and every level 10000000, and then no row is replaced, even
  // by the largest score.
  for (int i = 0; i < 5; i++) table[i] = entry("big", 10000000 + i, 10000000);
  Thisc before[5];
  memcpy(before, table.t, sizeof before);
  enter_hisc_table(table.t, entry("New", 0xFFFFFFFFu, 0));
  EXPECT_EQ(memcmp(before, table.t, sizeof before), 0);
}

TEST(HiscSort, HighestFirstAndEqualScoresKeepTheirOrder) {
  Table table;
  table[0] = entry("low", 10, 1);
  table[1] = entry("tie-first", 50, 1);
  table[2] = entry("tie-second", 50, 2);
  table[3] = entry("top", 0x90000000u, 1);  // above 2^31: compared unsigned
  table[4] = entry("mid", 30, 1);
  sort_hisc_table(table.t);
  EXPECT_EQ(table.names(),
            (std::vector<std::string>{"top", "tie-first", "tie-second", "mid", "low"}));

  Thisc before[5];
  memcpy(before, table.t, sizeof before);
  // A second sort of a sorted table moves nothing.
  sort_hisc_table(table.t);
  EXPECT_EQ(memcmp(before, table.t, sizeof before), 0);
}

TEST(HiscChecksum, OnlyTheNameTextAndTheSumOfScoreAndLevelCount) {
  Thisc a = entry("Same", 100, 5);
  // 100 + 5 and 104 + 1 give the same sum, and bytes after the NUL are ignored, so both checksums
  // match.
  Thisc b = entry("Same", 104, 1);
  memset(b.name + 5, 'z', 27);  // bytes after the NUL
  EXPECT_EQ(generate_checksum(&a), generate_checksum(&b));

  Thisc c = entry("Samf", 100, 5);
  Thisc d = entry("Same", 101, 5);
  EXPECT_NE(generate_checksum(&a), generate_checksum(&c));
  EXPECT_NE(generate_checksum(&a), generate_checksum(&d));

  // A name without a NUL counts as its 32 bytes and no further.
  Thisc e = entry("", 7, 3), f = entry("", 3, 7);
  memset(e.name, 'q', 32);
  memset(f.name, 'q', 32);
  EXPECT_EQ(generate_checksum(&e), generate_checksum(&f));
  f.name[31] = 'r';
  EXPECT_NE(generate_checksum(&e), generate_checksum(&f));
}

TEST(HiscBlock, SavedBlockRoundTripsInOrder) {
  Table table;
  table[1] = entry("Edited", 123456, 9);
  table[1].name[20] = 'x';  // carried along after the NUL
  save(table);

  std::vector<unsigned char> bytes = read_bytes(block_path().c_str());
  // Five entries of 44 bytes each: a 32-byte name, then score, level and check value as
  // little-endian 32-bit words.
  ASSERT_EQ(bytes.size(), 220u);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(memcmp(&bytes[44 * i], table[i].name, 32), 0) << i;
    EXPECT_EQ(le32(bytes, 44 * i + 32), table[i].score) << i;
    EXPECT_EQ(le32(bytes, 44 * i + 36), table[i].level) << i;
    EXPECT_EQ(le32(bytes, 44 * i + 40), generate_checksum(&table[i])) << i;
  }

  Table back;
  for (int i = 0; i < 5; i++) back[i] = entry("junk", 1, 1);
  // Every byte comes back, including the 'x' written after the NUL.
  EXPECT_EQ(load(back), 1);
  EXPECT_EQ(memcmp(back.t, table.t, 5 * sizeof(Thisc)), 0);
}

TEST(HiscBlock, AnyChangedEntryOrCheckValueRefusesTheWholeBlock) {
  Table table;
  save(table);
  const std::vector<unsigned char> good = read_bytes(block_path().c_str());

  struct Case { size_t offset; int accepted; } cases[] = {
      {0 * 44 + 40, 0}, {1 * 44 + 41, 0}, {2 * 44 + 42, 0}, {3 * 44 + 43, 0}, {4 * 44 + 40, 0},
      {2 * 44 + 0, 0},   // a name character
      {3 * 44 + 33, 0},  // a score byte
      {4 * 44 + 36, 0},  // a level byte
      {0 * 44 + 20, 1},  // after "Quillmoor"'s NUL
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> bytes = good;
    bytes[c.offset] ^= 0x5A;
    write_bytes(block_path().c_str(), bytes);
    Table back;
    EXPECT_EQ(load(back), c.accepted) << "offset " << c.offset;
    // All five entries are read whatever the comparisons give.
    EXPECT_EQ(memcmp(&back[4], &bytes[4 * 44], 40), 0) << "offset " << c.offset;
  }
}

TEST(HiscBlock, ABlockCutShortIsRefused) {
  Table table;
  save(table);
  const std::vector<unsigned char> good = read_bytes(block_path().c_str());
  // Lengths from empty up to one byte short of the 220 needed are each refused.
  for (size_t len : {size_t(0), size_t(40), size_t(44), size_t(216), size_t(219)}) {
    write_bytes(block_path().c_str(), std::vector<unsigned char>(good.begin(), good.begin() + len));
    Table back;
    EXPECT_EQ(load(back), 0) << len;
  }
}

TEST(HiscDraw, FiveRowsTwentyPixelsApartWithRightAlignedNumbers) {
  Table table;
  table[0] = entry("A name of more than twenty", 400000, 8);
  memset(table[3].name, 'N', 32);  // no NUL: drawn as its 32 bytes
  const int x = 20, y = 110, colour = 7, paper = 3;

  BITMAP *got = create_bitmap_ex(8, 640, 240);
  BITMAP *want = create_bitmap_ex(8, 640, 240);
  clear_to_color(got, paper);
  clear_to_color(want, paper);
  draw_hisc_table(table.t, got, font, x, y, colour);

  for (int i = 0; i < 5; i++) {
    char name[33] = {};
    // Copied into 33 bytes, so a name with no NUL of its own still ends after its 32 bytes.
    memcpy(name, table[i].name, 32);
    char padded[64], lvl[16], scr[16];
    snprintf(padded, sizeof padded, "%-20s", name);
    snprintf(lvl, sizeof lvl, "%6u", table[i].level);
    snprintf(scr, sizeof scr, "%6u", table[i].score);
    // Rows start at y + 1 and are 20 pixels apart; the name is padded to 20 columns at x + 1, the
    // level ends at x + 201 and the score at x + 281.
    int row = y + 1 + 20 * i;
    textout_ex(want, font, padded, x + 1, row, colour, -1);
    textout_ex(want, font, lvl, x + 201 - text_length(font, lvl), row, colour, -1);
    textout_ex(want, font, scr, x + 281 - text_length(font, scr), row, colour, -1);
  }
  int differ = 0;
  for (int py = 0; py < got->h; py++)
    for (int px = 0; px < got->w; px++)
      if (getpixel(got, px, py) != getpixel(want, px, py)) differ++;
  EXPECT_EQ(differ, 0);

  // Nothing lies above the first row or below the fifth.
  for (int py = 0; py < got->h; py++) {
    bool inked = false;
    for (int px = 0; px < got->w; px++) inked |= getpixel(got, px, py) != paper;
    // Only rows y + 1 through y + 80 + text_height may hold ink, since the fifth row starts at y +
    // 81.
    if (py <= y || py >= y + 81 + text_height(font)) EXPECT_FALSE(inked) << py;
  }
  destroy_bitmap(got);
  destroy_bitmap(want);
}
