// The game's colour tables against the library's own create_light_table and
// create_trans_table: every byte, and every progress call with the table as
// it stands at that call. The translucency table calls back as the library
// does; the lighting table once for each row as it is finished, where this
// version of the library calls only once, at the end.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colour_tables.h"
#include "startup.h"

namespace {

struct Call {
  int pos;
  uint64_t table;  // a hash of the table as it stood when the call came
};

COLOR_MAP *watched;
std::vector<Call> *calls;

// Folds each byte in by xor and then multiplies by a fixed odd constant, so both the bytes and
// their order change the result.
uint64_t hash(const unsigned char *t, size_t n) {
  uint64_t h = 1469598103934665603u;
  for (size_t i = 0; i < n; i++) h = (h ^ t[i]) * 1099511628211u;
  return h;
}

// Hashes all of watched->data, not just the finished row, so rows still holding the 0xA5 fill
// count as well; build must have set watched and calls first.
void record(int pos) { calls->push_back({pos, hash(&watched->data[0][0], sizeof watched->data)}); }

struct Built {
  std::vector<unsigned char> table;
  std::vector<Call> calls;
};

using Maker = void (*)(COLOR_MAP *, const RGB *, int, int, int, void (*)(int));

// Resets the one static map to 0xA5 before each run, so what an earlier run left cannot show in
// this run's callbacks, and points watched and calls at it. It returns the finished bytes and
// every call in order. Each result copies the bytes out, so the map can be reused by the next
// build.
Built build(Maker make, const RGB *pal, int r, int g, int b) {
  static COLOR_MAP map;
  memset(&map, 0xA5, sizeof map);  // what the rows not yet written show
  Built out;
  watched = &map;
  calls = &out.calls;
  make(&map, pal, r, g, b, record);
  const unsigned char *t = &map.data[0][0];
  out.table.assign(t, t + sizeof map.data);
  return out;
}

void library_light(COLOR_MAP *t, const RGB *p, int r, int g, int b, void (*cb)(int)) {
  create_light_table(t, p, r, g, b, cb);
}
void library_trans(COLOR_MAP *t, const RGB *p, int r, int g, int b, void (*cb)(int)) {
  create_trans_table(t, p, r, g, b, cb);
}

struct Palette {
  std::string name;
  PALETTE pal;
};

// Steps the caller's seed in place and returns its bits above the lowest 16, so one seed always
// gives the same colours and the palettes are the same on every run.
unsigned next_random(unsigned &s) {
  s = s * 1103515245u + 12345u;
  return s >> 16;
}

// The order is fixed because tests pick palettes by index: 4 is "duplicates" and 9 is "random 1".
// Adding one before them changes what those tests use.
std::vector<Palette> awkward_palettes() {
  std::vector<Palette> out;
  auto add = [&](const char *name, auto colour) {
    Palette p;
    p.name = name;
    for (int i = 0; i < PAL_SIZE; i++) {
      colour(i, p.pal[i]);
      // Every entry's filler is set, so no byte of the palette is left unset.
      p.pal[i].filler = 0;
    }
    out.push_back(p);
  };
  add("all black", [](int, RGB &c) { c.r = c.g = c.b = 0; });
  add("all one colour", [](int, RGB &c) { c.r = 20, c.g = 41, c.b = 7; });
  add("all white", [](int, RGB &c) { c.r = c.g = c.b = 63; });
  add("grey ramp", [](int i, RGB &c) { c.r = c.g = c.b = i / 4; });
  // Each colour twice, far apart in the palette.
  add("duplicates", [](int i, RGB &c) {
    // The seed depends only on i & 127, so i and i + 128 (for example 5 and 133) get the same
    // colour.
    unsigned s = 77 + (i & 127);
    c.r = next_random(s) % 64, c.g = next_random(s) % 64, c.b = next_random(s) % 64;
  });
  // Pairs one step either side of many wanted colours: equal distances.
  add("ties", [](int i, RGB &c) {
    // Traced, i = 8 gives (2, 1, 12) and i = 10 gives (2, 3, 12), so a wanted (2, 2, 12) lies one
    // step from each.
    const int base = (i / 8) * 2;
    c.r = (base + (i & 1 ? 1 : 0)) % 64;
    c.g = (i / 2) % 2 ? (base + 1) % 64 : (base + 63) % 64;
    c.b = (i & 4) ? 10 : 12;
  });
  add("corners", [](int i, RGB &c) {
    c.r = (i & 1) ? 63 : 0, c.g = (i & 2) ? 63 : 0, c.b = (i & 4) ? 63 : 0;
  });
  // The mask pink at index 0 and again further up.
  add("pink", [](int i, RGB &c) {
    if (i == 0 || i == 200) {
      c.r = 63, c.g = 0, c.b = 63;
    } else {
      c.r = (i * 5) % 64, c.g = (i * 3) % 64, c.b = 63 - (i % 64);
    }
  });
  add("few colours", [](int i, RGB &c) {
    c.r = (i % 3) * 31, c.g = (i % 5) * 15, c.b = (i % 2) * 63;
  });
  for (unsigned seed : {1u, 2u, 3u}) {
    Palette p;
    p.name = "random " + std::to_string(seed);
    unsigned s = seed;
    for (int i = 0; i < PAL_SIZE; i++) {
      p.pal[i].r = next_random(s) % 64, p.pal[i].g = next_random(s) % 64, p.pal[i].b = next_random(s) % 64;
      p.pal[i].filler = 0;
    }
    out.push_back(p);
  }
  // Beyond the 0-63 the library expects: its arithmetic all the same.
  add("components beyond 63", [](int i, RGB &c) {
    unsigned s = 1000 + i;
    // Red runs up to 255 and blue up to 79, and every index divisible by 3 gets green 200.
    c.r = next_random(s) % 256, c.g = i % 3 ? next_random(s) % 64 : 200, c.b = next_random(s) % 80;
  });
  return out;
}

std::vector<Palette> game_palettes() {
  std::vector<Palette> out;
  install_allegro(SYSTEM_NONE, &errno, atexit);
  packfile_password(QUILLMOOR_DATA_PASSWORD);
  // The password is set only for this load. An unreadable file returns an empty list, which the
  // first test reports as a size other than 4.
  DATAFILE *gfx = load_datafile(QM_DATA_DIR "/gfx.dat");
  packfile_password(nullptr);
  if (!gfx) return out;
  Palette day, night;
  memcpy(day.pal, gfx[0].dat, sizeof(PALETTE));
  memcpy(night.pal, gfx[4].dat, sizeof(PALETTE));
  day.name = "day palette as stored";
  night.name = "night palette as stored";
  // push_back copies each Palette, so the stored versions keep their colours after fix_palettes
  // changes day.pal and night.pal in place.
  out.push_back(day);
  out.push_back(night);
  fix_palettes(day.pal, night.pal);
  day.name = "day palette fixed up";
  night.name = "night palette fixed up";
  out.push_back(day);
  out.push_back(night);
  unload_datafile(gfx);
  return out;
}

void expect_same(const Built &mine, const Built &library, const std::string &what) {
  EXPECT_TRUE(mine.table == library.table) << what;
  // The call counts are asserted first, so the loop never reads past the shorter list.
  ASSERT_EQ(mine.calls.size(), library.calls.size()) << what;
  for (size_t i = 0; i < mine.calls.size(); i++) {
    EXPECT_EQ(mine.calls[i].pos, library.calls[i].pos) << what << ", call " << i;
    EXPECT_EQ(mine.calls[i].table, library.calls[i].table) << what << ", call " << i;
  }
}

// The lighting table: the library's bytes, and one call for each of rows 0
// to 254 as it is done, the rows below it not yet written (the last row
// comes after the calls).
void expect_row_by_row(const Built &mine, const Built &library, const std::string &what) {
  EXPECT_TRUE(mine.table == library.table) << what;
  ASSERT_EQ(mine.calls.size(), size_t(PAL_SIZE - 1)) << what;
  // Rebuilds the table as it should stand after each row. At call 3, for example, rows 0 to 3 hold
  // the library's bytes and rows 4 to 255 the 0xA5 fill.
  std::vector<unsigned char> so_far(library.table.size(), 0xA5);
  for (int row = 0; row < PAL_SIZE - 1; row++) {
    memcpy(&so_far[row * PAL_SIZE], &library.table[row * PAL_SIZE], PAL_SIZE);
    EXPECT_EQ(mine.calls[row].pos, row) << what;
    EXPECT_EQ(mine.calls[row].table, hash(so_far.data(), so_far.size())) << what << ", row " << row;
  }
}

struct Light { int r, g, b; };
struct Trans { int r, g, b; };
const Light GAME_LIGHT = {0, 0, 0};
const Trans GAME_TRANS = {180, 180, 180};

void compare_all(const std::vector<Palette> &pals, const std::vector<Light> &lights,
                 const std::vector<Trans> &transes) {
  for (const Palette &p : pals) {
    for (const Light &l : lights) {
      const std::string what = p.name + ", light towards " + std::to_string(l.r) + "," +
                               std::to_string(l.g) + "," + std::to_string(l.b);
      // The two builds reuse one static map. Which argument is built first is unspecified, but
      // each build resets the map, so the order does not matter.
      expect_row_by_row(build(make_light_table, p.pal, l.r, l.g, l.b),
                        build(library_light, p.pal, l.r, l.g, l.b), what);
    }
    for (const Trans &t : transes) {
      const std::string what = p.name + ", translucency " + std::to_string(t.r) + "," +
                               std::to_string(t.g) + "," + std::to_string(t.b);
      expect_same(build(make_trans_table, p.pal, t.r, t.g, t.b),
                  build(library_trans, p.pal, t.r, t.g, t.b), what);
    }
  }
}

}  // namespace

TEST(ColourTables, TheGamePalettesGiveTheLibrarysTablesAndTheRowCalls) {
  const std::vector<Palette> pals = game_palettes();
  ASSERT_EQ(pals.size(), 4u) << "gfx.dat does not load";
  // Each game palette is checked with two lights and two translucencies; the lighting table is
  // checked row by row and the translucency table call for call.
  compare_all(pals, {GAME_LIGHT, {63, 63, 63}}, {GAME_TRANS, {128, 129, 255}});
}

TEST(ColourTables, AwkwardPalettesGiveTheLibrarysTablesAndTheRowCalls) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  compare_all(awkward_palettes(), {GAME_LIGHT, {63, 0, 63}, {10, 33, 63}},
              {GAME_TRANS, {0, 0, 0}, {255, 1, 64}});
}

TEST(ColourTables, WithoutACallbackTheTablesAreTheSame) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  // With no callback given, the whole COLOR_MAP is compared. The same two maps are then reused for
  // the translucency table, which overwrites them.
  const Palette p = awkward_palettes()[4];
  static COLOR_MAP mine, library;
  make_light_table(&mine, p.pal, 0, 0, 0, nullptr);
  create_light_table(&library, p.pal, 0, 0, 0, nullptr);
  EXPECT_EQ(memcmp(&mine, &library, sizeof mine), 0);
  make_trans_table(&mine, p.pal, 180, 180, 180, nullptr);
  create_trans_table(&library, p.pal, 180, 180, 180, nullptr);
  EXPECT_EQ(memcmp(&mine, &library, sizeof mine), 0);
}

TEST(ColourTables, WithAnRgbMapTheLibrarysColoursAreTaken) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  const Palette p = awkward_palettes()[9];
  static RGB_MAP table;
  // With rgb_map set, the library takes each colour from this lookup table instead of searching
  // the palette, so the game's tables must do the same to match.
  create_rgb_table(&table, p.pal, nullptr);
  rgb_map = &table;
  expect_row_by_row(build(make_light_table, p.pal, 0, 0, 0), build(library_light, p.pal, 0, 0, 0), "light");
  expect_row_by_row(build(make_light_table, p.pal, 63, 20, 5), build(library_light, p.pal, 63, 20, 5),
                    "light towards 63,20,5");
  expect_same(build(make_trans_table, p.pal, 180, 180, 180), build(library_trans, p.pal, 180, 180, 180),
              "translucency");
  // Resets rgb_map so later tests search the palette again. An ASSERT failing inside a helper
  // returns only from that helper, so this line is still reached.
  rgb_map = nullptr;
}
