// The datafiles as start-up reads them: object for object what the library's
// own load_datafile makes of the same file, and the files it refuses: of the
// wrong kinds, or with objects that the library or the game cannot use.
#include <aldumb.h>
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "datafile_edit.h"
#include "datafiles.h"
#include "hostile_datafiles.h"
#include "soundbox.h"

namespace {

const char *const PASSWORD = QUILLMOOR_DATA_PASSWORD;

std::string data_path(const char *name) { return std::string(QM_DATA_DIR) + "/" + name; }

// The library as start-up has it: 8-bit colour, the module kind registered
// by the music box.
void start() {
  allegro_for_files();
  set_color_depth(8);
  init_soundbox();
}

DATAFILE *checked(const std::string &path, const DatafileKinds &kinds) {
  packfile_password(PASSWORD);
  DATAFILE *d = load_checked_datafile(path.c_str(), kinds);
  packfile_password(nullptr);
  return d;
}

DATAFILE *library(const std::string &path) {
  packfile_password(PASSWORD);
  DATAFILE *d = load_datafile(path.c_str());
  packfile_password(nullptr);
  return d;
}

std::vector<short> rendered(DUH *duh) {
  std::vector<short> out(2 * 8192);
  DUH_SIGRENDERER *sr = duh_start_sigrenderer(duh, 0, 2, 0);
  if (!sr) return {};
  out.resize(2 * duh_render(sr, 16, 0, 1.0f, 65536.0f / 22050, 8192, out.data()));
  duh_end_sigrenderer(sr);
  return out;
}

std::vector<unsigned char> text_picture(FONT *f) {
  const char *text = "Quillmoor 0123456789 !?.,:-_ abcxyz ABCXYZ";
  BITMAP *b = create_bitmap_ex(8, text_length(f, text) + 4, text_height(f) + 4);
  clear_to_color(b, 0);
  textout_ex(b, f, text, 2, 2, -1, -1);
  std::vector<unsigned char> out;
  for (int y = 0; y < b->h; y++) out.insert(out.end(), b->line[y], b->line[y] + b->w);
  destroy_bitmap(b);
  return out;
}

void expect_same(const DATAFILE *mine, const DATAFILE *theirs, const std::string &where) {
  int n = 0;
  for (; mine[n].type != DAT_END && theirs[n].type != DAT_END; n++) {
    const std::string at = where + " object " + std::to_string(n);
    const DATAFILE &a = mine[n], &b = theirs[n];
    ASSERT_EQ(a.type, b.type) << at;
    EXPECT_EQ(a.size, b.size) << at;
    int p = 0;
    for (; a.prop && b.prop && a.prop[p].type != DAT_END && b.prop[p].type != DAT_END; p++) {
      EXPECT_EQ(a.prop[p].type, b.prop[p].type) << at;
      EXPECT_STREQ(a.prop[p].dat, b.prop[p].dat) << at;
    }
    EXPECT_EQ(!a.prop, !b.prop) << at;
    if (a.prop && b.prop) EXPECT_TRUE(a.prop[p].type == DAT_END && b.prop[p].type == DAT_END) << at;
    if (a.type == DAT_FILE) {
      expect_same(static_cast<DATAFILE *>(a.dat), static_cast<DATAFILE *>(b.dat), at);
    } else if (a.type == DAT_BITMAP) {
      BITMAP *x = static_cast<BITMAP *>(a.dat), *y = static_cast<BITMAP *>(b.dat);
      ASSERT_TRUE(x->w == y->w && x->h == y->h && bitmap_color_depth(x) == bitmap_color_depth(y)) << at;
      for (int r = 0; r < x->h; r++) EXPECT_EQ(memcmp(x->line[r], y->line[r], x->w), 0) << at << " row " << r;
    } else if (a.type == DAT_FONT) {
      EXPECT_EQ(text_height(static_cast<FONT *>(a.dat)), text_height(static_cast<FONT *>(b.dat))) << at;
      EXPECT_TRUE(text_picture(static_cast<FONT *>(a.dat)) == text_picture(static_cast<FONT *>(b.dat))) << at;
    } else if (a.type == DAT_SAMPLE) {
      SAMPLE *x = static_cast<SAMPLE *>(a.dat), *y = static_cast<SAMPLE *>(b.dat);
      EXPECT_TRUE(x->bits == y->bits && x->stereo == y->stereo && x->freq == y->freq &&
                  x->priority == y->priority && x->len == y->len && x->loop_start == y->loop_start &&
                  x->loop_end == y->loop_end) << at;
      const unsigned long bytes = x->len * (x->bits / 8) * (x->stereo ? 2 : 1);
      EXPECT_EQ(memcmp(x->data, y->data, bytes), 0) << at;
    } else if (a.type == DAT_MIDI) {
      const MIDI *x = static_cast<MIDI *>(a.dat), *y = static_cast<MIDI *>(b.dat);
      EXPECT_EQ(x->divisions, y->divisions) << at;
      for (int t = 0; t < MIDI_TRACKS; t++) {
        ASSERT_EQ(x->track[t].len, y->track[t].len) << at << " track " << t;
        EXPECT_EQ(!x->track[t].data, !y->track[t].data) << at << " track " << t;
        if (x->track[t].data && y->track[t].data)
          EXPECT_EQ(memcmp(x->track[t].data, y->track[t].data, x->track[t].len), 0) << at << " track " << t;
      }
    } else if (a.type == DAT_RLE_SPRITE || a.type == DAT_C_SPRITE || a.type == DAT_XC_SPRITE) {
      // The library built without its assembler makes compiled sprites as
      // run-length ones.
      const RLE_SPRITE *x = static_cast<RLE_SPRITE *>(a.dat), *y = static_cast<RLE_SPRITE *>(b.dat);
      ASSERT_TRUE(x->w == y->w && x->h == y->h && x->color_depth == y->color_depth && x->size == y->size) << at;
      EXPECT_EQ(memcmp(x->dat, y->dat, x->size), 0) << at;
    } else if (a.type == DUMB_DAT_MOD) {
      DUH *x = static_cast<DUH *>(a.dat), *y = static_cast<DUH *>(b.dat);
      EXPECT_EQ(duh_get_length(x), duh_get_length(y)) << at;
      const std::vector<short> sx = rendered(x);
      EXPECT_FALSE(sx.empty()) << at;
      EXPECT_TRUE(sx == rendered(y)) << at;
    } else {
      EXPECT_EQ(memcmp(a.dat, b.dat, a.size), 0) << at;
    }
  }
  EXPECT_EQ(mine[n].type, DAT_END) << where;
  EXPECT_EQ(theirs[n].type, DAT_END) << where;
}

class Datafiles : public ::testing::Test {
 protected:
  void SetUp() override {
    start();
    char tmpl[] = "/tmp/qm_datafiles_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir_;
};

}  // namespace

// On one budget, as start-up loads them: the two hold far less than it.
TEST_F(Datafiles, TheGameDatafilesLoadAsTheLibraryLoadsThem) {
  struct Case { const char *name; const DatafileKinds &kinds; } cases[] = {
      {"gfx.dat", GFX_OBJECTS}, {"sfx.dat", SFX_OBJECTS}};
  DatafileBudget budget;
  for (const Case &c : cases) {
    packfile_password(PASSWORD);
    DATAFILE *mine = load_checked_datafile(data_path(c.name).c_str(), c.kinds, budget);
    packfile_password(nullptr);
    DATAFILE *theirs = library(data_path(c.name));
    ASSERT_NE(mine, nullptr) << c.name;
    ASSERT_NE(theirs, nullptr) << c.name;
    expect_same(mine, theirs, c.name);
    unload_datafile(mine);
    unload_datafile(theirs);
  }
  EXPECT_LT(LOAD_BUDGET - budget.bytes, 2L << 20);
}

// A file whose objects are packed one by one, and one with a datafile
// nested inside, are read in full too.
TEST_F(Datafiles, PackedObjectsAndNestedFilesLoadAsTheLibraryLoadsThem) {
  const std::vector<RawObject> objects = read_objects(data_path("gfx.dat").c_str(), PASSWORD);
  ASSERT_EQ(objects.size(), size_t(GFX_OBJECTS.count));
  const std::string packed = dir_ + "/packed.dat";
  ASSERT_TRUE(write_objects(packed.c_str(), PASSWORD, objects, true));

  // The game's objects, then a datafile of three of them.
  const std::string inner = dir_ + "/inner.dat", nested = dir_ + "/nested.dat";
  ASSERT_TRUE(write_objects(inner.c_str(), nullptr, {objects[0], objects[6], objects[9]}));
  std::vector<RawObject> outer = objects;
  RawObject file;
  file.type = DAT_FILE;
  {
    PACKFILE *f = pack_fopen(inner.c_str(), F_READ_PACKED);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(pack_mgetl(f), DAT_MAGIC);
    int ch;
    while ((ch = pack_getc(f)) != EOF) file.data.push_back(static_cast<unsigned char>(ch));
    pack_fclose(f);
  }
  outer.push_back(file);
  ASSERT_TRUE(write_objects(nested.c_str(), PASSWORD, outer));

  for (const std::string &path : {packed, nested}) {
    DATAFILE *mine = checked(path, GFX_OBJECTS);
    DATAFILE *theirs = library(path);
    ASSERT_NE(mine, nullptr) << path;
    ASSERT_NE(theirs, nullptr) << path;
    expect_same(mine, theirs, path);
    unload_datafile(mine);
    unload_datafile(theirs);
  }
}

TEST_F(Datafiles, AFileWithoutTheGamesKindsAtItsIndicesIsRefused) {
  const std::vector<RawObject> gfx = read_objects(data_path("gfx.dat").c_str(), PASSWORD);
  const std::vector<RawObject> sfx = read_objects(data_path("sfx.dat").c_str(), PASSWORD);
  ASSERT_EQ(gfx.size(), size_t(GFX_OBJECTS.count));
  ASSERT_EQ(sfx.size(), size_t(SFX_OBJECTS.count));
  auto swapped = [](std::vector<RawObject> v, int a, int b) {
    std::swap(v[a], v[b]);
    return v;
  };
  auto first = [](const std::vector<RawObject> &v, int n) { return std::vector<RawObject>(v.begin(), v.begin() + n); };
  std::vector<RawObject> more = gfx;
  more.push_back(gfx[1]);
  struct Case {
    const char *what;
    std::vector<RawObject> objects;
    const DatafileKinds &kinds;
    bool loads;
  } cases[] = {
      {"as made", gfx, GFX_OBJECTS, true},
      {"an object more", more, GFX_OBJECTS, true},
      {"a picture where the palette is", swapped(gfx, 0, 1), GFX_OBJECTS, false},
      {"a picture where the night palette is", swapped(gfx, 4, 5), GFX_OBJECTS, false},
      {"a picture where a font is", swapped(gfx, 8, 9), GFX_OBJECTS, false},
      {"the last object missing", first(gfx, GFX_OBJECTS.count - 1), GFX_OBJECTS, false},
      {"no objects", {}, GFX_OBJECTS, false},
      {"a sample where the module is", swapped(sfx, 0, 1), SFX_OBJECTS, false},
      {"the last sample missing", first(sfx, SFX_OBJECTS.count - 1), SFX_OBJECTS, false},
      {"pictures for sounds", gfx, SFX_OBJECTS, false},
  };
  const std::string path = dir_ + "/edited.dat";
  for (const Case &c : cases) {
    ASSERT_TRUE(write_objects(path.c_str(), PASSWORD, c.objects)) << c.what;
    DATAFILE *d = checked(path, c.kinds);
    EXPECT_EQ(d != nullptr, c.loads) << c.what;
    if (d) unload_datafile(d);
    // The packed-object form is read the library's way, and checked the same.
    ASSERT_TRUE(write_objects(path.c_str(), PASSWORD, c.objects, true)) << c.what;
    d = checked(path, c.kinds);
    EXPECT_EQ(d != nullptr, c.loads) << c.what << ", objects packed";
    if (d) unload_datafile(d);
  }
}

namespace {

typedef std::vector<unsigned char> Bytes;

void put_word(Bytes &b, int v) {
  b.push_back((v >> 8) & 255);
  b.push_back(v & 255);
}
void put_long(Bytes &b, long v) {
  put_word(b, int(v >> 16) & 0xffff);
  put_word(b, int(v) & 0xffff);
}
Bytes filler(long n) {
  Bytes b;
  for (long i = 0; i < n; i++) b.push_back((i * 37 + 11) & 255);
  return b;
}
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A bitmap object: depth (negative: with alpha), width, height, then the
// pixel bytes given.
Bytes bitmap(int bits, int w, int h, long pixel_bytes) {
  Bytes b;
  put_word(b, bits & 0xffff);
  put_word(b, w);
  put_word(b, h);
  return b + filler(pixel_bytes);
}

// Pieces of a font object in the current form: height 0, the ranges, each
// a kind (1 mono, else a colour depth), its first and last character, and
// its glyphs.
Bytes font_head(int ranges) {
  Bytes b;
  put_word(b, 0);
  put_word(b, ranges);
  return b;
}
Bytes range(int kind, long first, long last) {
  Bytes b = {static_cast<unsigned char>(kind)};
  put_long(b, first);
  put_long(b, last);
  return b;
}
Bytes mono_glyph(int w, int h, long bytes) {
  Bytes b;
  put_word(b, w);
  put_word(b, h);
  return b + filler(bytes);
}
Bytes colour_glyph(int w, int h, long bytes) { return mono_glyph(w, h, bytes); }

// A font of the older forms: a height above 0, then that many bytes for
// each of its 224 glyphs, 8 pixels wide; or below 0, then 8-bit glyphs.
Bytes old_font(int height, long bytes) {
  Bytes b;
  put_word(b, height & 0xffff);
  return b + filler(bytes);
}

// A MIDI object: its divisions, then 32 tracks, each its length and the
// bytes given (all its bytes unless fewer are given).
Bytes midi(const std::vector<long> &lengths, long short_by = 0) {
  Bytes b;
  put_word(b, 96);
  for (int t = 0; t < 32; t++) {
    const long length = t < long(lengths.size()) ? lengths[t] : 0;
    put_long(b, length);
    if (length > 0) b = b + filler(length);
  }
  b.resize(b.size() - short_by);
  return b;
}

// A run-length sprite: depth, width, height, the size of its runs, then the
// bytes given.
Bytes rle_sprite(int bits, int w, int h, long size, long bytes) {
  Bytes b;
  put_word(b, bits & 0xffff);
  put_word(b, w);
  put_word(b, h);
  put_long(b, size);
  return b + filler(bytes);
}

// The same with the runs given.
Bytes rle_runs(int bits, int w, int h, long size, const Bytes &runs) { return rle_sprite(bits, w, h, size, 0) + runs; }

Bytes sample(int bits, long length, long bytes) {
  Bytes b;
  put_word(b, bits & 0xffff);
  put_word(b, 22050);
  put_long(b, length);
  return b + filler(bytes);
}

// A four-channel module: title, 31 sample headers (the first one of 32
// bytes), one order, the tag, one pattern with the effects given (row,
// channel, effect, parameter) and a note of sample 1 on row 0, then the
// sample's bytes.
struct Cell { int row, channel, effect, param; };
Bytes module(const char *tag, const std::vector<Cell> &cells = {}) {
  Bytes b(20, 0);
  memcpy(b.data(), "fixture", 7);
  for (int s = 0; s < 31; s++) {
    Bytes header(30, 0);
    if (s == 0) {
      header[23] = 16;  // length in words
      header[25] = 64;  // volume
      header[29] = 1;   // a loop of one word: none
    }
    b = b + header;
  }
  b.push_back(1);    // song length
  b.push_back(127);  // restart
  b = b + Bytes(128, 0);
  b.insert(b.end(), tag, tag + 4);
  Bytes pattern(64 * 4 * 4, 0);
  pattern[0] = 0x01;  // sample 1, period 428
  pattern[1] = 0xac;
  pattern[2] = 0x10;
  for (const Cell &c : cells) {
    unsigned char *e = &pattern[(c.row * 4 + c.channel) * 4];
    e[2] = static_cast<unsigned char>((e[2] & 0xf0) | c.effect);
    e[3] = static_cast<unsigned char>(c.param);
  }
  return b + pattern + filler(32);
}

RawObject object(int type, const Bytes &bytes) {
  RawObject o;
  o.type = type;
  o.data = bytes;
  return o;
}

// The object with a property before it, as the datafile stores one.
RawObject with_property(RawObject o, int type, const std::string &text) {
  put_long(o.props, DAT_PROPERTY);
  put_long(o.props, type);
  put_long(o.props, long(text.size()));
  o.props.insert(o.props.end(), text.begin(), text.end());
  return o;
}

}  // namespace

// Each object alone in a file, with no kinds asked for: what its loader
// makes safely loads, as the library's own load_datafile loads it; the rest
// is refused before a loader sees it. What the game needs of the objects
// it reads is not asked here.
TEST_F(Datafiles, ObjectsTheirLoadersCannotMakeSafelyAreRefused) {
  const int MODULE = DUMB_DAT_MOD;
  // Runs of 16-bit sprites: a transparent pixel and a run of two; then a
  // run of one and a transparent one; each row ended. Of 24 and 32 bits:
  // one row of a transparent pixel and a run of one, its pixel in three
  // bytes, or four with alpha.
  const Bytes rle16 = {0xff, 0xff, 2, 0, 0x1f, 0, 0xe0, 3, 0x1f, 0xf8,
                       1, 0, 0x34, 0x12, 0xff, 0xff, 0x1f, 0xf8};
  const Bytes rle32 = {0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 10, 20, 30, 40, 0xff, 0, 0xff, 0};
  const Bytes rle24 = {0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 10, 20, 30, 0xff, 0, 0xff, 0};
  struct Case {
    const char *what;
    RawObject object;
    bool loads;
  } cases[] = {
      {"a palette of 256 entries", object(DAT_PALETTE, filler(1024)), true},
      // Kept as its bytes, as any object without a loader.
      {"a palette of no bytes", object(DAT_PALETTE, {}), true},
      {"a palette of one entry", object(DAT_PALETTE, filler(4)), true},
      {"a palette of 256 entries of three bytes", object(DAT_PALETTE, filler(768)), true},
      {"a palette of 257 entries", object(DAT_PALETTE, filler(1028)), true},

      {"an 8-bit bitmap", object(DAT_BITMAP, bitmap(8, 4, 3, 12)), true},
      {"a 15-bit bitmap", object(DAT_BITMAP, bitmap(15, 2, 1, 4)), true},
      {"a 16-bit bitmap", object(DAT_BITMAP, bitmap(16, 3, 2, 12)), true},
      {"a 24-bit bitmap", object(DAT_BITMAP, bitmap(24, 2, 2, 12)), true},
      {"a 32-bit bitmap", object(DAT_BITMAP, bitmap(32, 2, 2, 12)), true},
      {"a 32-bit bitmap with alpha", object(DAT_BITMAP, bitmap(-32, 2, 2, 16)), true},
      {"an empty bitmap", object(DAT_BITMAP, bitmap(8, 0, 0, 0)), true},
      {"an 8-bit bitmap a byte short", object(DAT_BITMAP, bitmap(8, 4, 3, 11)), false},
      {"a 32-bit bitmap with alpha a pixel short", object(DAT_BITMAP, bitmap(-32, 2, 2, 12)), false},
      {"a bitmap without its size", object(DAT_BITMAP, {0, 8, 0}), false},
      {"a 16-bit bitmap too big for an int", object(DAT_BITMAP, bitmap(16, 65535, 32769, 64)), false},
      {"a bitmap of depth 12", object(DAT_BITMAP, bitmap(12, 2, 2, 8)), false},
      // Its loader asks for a conversion from depth 4 that the library
      // does not have: the library's own load fails (and frees its list
      // twice).
      {"a bitmap of the old depth 4", object(DAT_BITMAP, bitmap(4, 2, 2, 2)), false},
      {"an 8-bit bitmap with alpha", object(DAT_BITMAP, bitmap(-8, 2, 2, 4)), true},
      // The library has no conversion of these to 8 bits.
      {"a 16-bit bitmap with alpha", object(DAT_BITMAP, bitmap(-16, 2, 2, 8)), false},
      {"a 24-bit bitmap with alpha", object(DAT_BITMAP, bitmap(-24, 2, 2, 16)), false},

      {"a font of one mono range",
       object(DAT_FONT, font_head(1) + range(1, 32, 33) + mono_glyph(8, 2, 2) + mono_glyph(9, 2, 4)), true},
      {"a font of two colour ranges",
       object(DAT_FONT, font_head(2) + range(8, 65, 65) + colour_glyph(2, 2, 4) + range(0, 97, 98) +
                            colour_glyph(1, 3, 3) + colour_glyph(3, 1, 3)), true},
      {"a font of a 16-bit range", object(DAT_FONT, font_head(1) + range(16, 48, 48) + colour_glyph(2, 1, 4)), true},
      {"a font of no ranges", object(DAT_FONT, font_head(0)), false},
      {"a font whose last glyph is cut short",
       object(DAT_FONT, font_head(1) + range(1, 32, 33) + mono_glyph(8, 2, 2) + mono_glyph(9, 2, 3)), false},
      {"a font with a glyph missing", object(DAT_FONT, font_head(1) + range(1, 32, 34) + mono_glyph(8, 1, 1)), false},
      {"a font with a range missing", object(DAT_FONT, font_head(2) + range(1, 32, 32) + mono_glyph(8, 1, 1)), false},
      {"a font whose range ends before it begins", object(DAT_FONT, font_head(1) + range(1, 33, 32)), false},
      {"a font of a range up to the last int",
       object(DAT_FONT, font_head(1) + range(1, 0x7fffffffL, 0x7fffffffL) + mono_glyph(8, 1, 1)), false},
      {"a font of a mono and a colour range",
       object(DAT_FONT, font_head(2) + range(1, 32, 32) + mono_glyph(8, 1, 1) + range(8, 33, 33) +
                            colour_glyph(1, 1, 1)), false},
      {"a font of a colour range of depth 12",
       object(DAT_FONT, font_head(1) + range(12, 32, 32) + colour_glyph(1, 1, 2)), false},
      {"a font of the old fixed form", object(DAT_FONT, old_font(8, 8 * 224)), true},
      {"a font of the old fixed form a byte short", object(DAT_FONT, old_font(8, 8 * 224 - 1)), false},
      {"a font of the old proportional form",
       object(DAT_FONT, old_font(-1, 0) + colour_glyph(2, 3, 6) + colour_glyph(5, 1, 5)), true},
      {"a font of the old proportional form without glyphs", object(DAT_FONT, old_font(-1, 0)), true},
      {"a font of the old proportional form whose last glyph is cut short",
       object(DAT_FONT, old_font(-1, 0) + colour_glyph(2, 3, 6) + colour_glyph(5, 1, 4)), false},
      {"a font of the old proportional form with half a glyph's size",
       object(DAT_FONT, old_font(-1, 0) + colour_glyph(2, 3, 6) + Bytes{0, 1}), false},

      {"an 8-bit sample", object(DAT_SAMPLE, sample(8, 4, 4)), true},
      {"a 16-bit stereo sample", object(DAT_SAMPLE, sample(-16, 2, 8)), true},
      {"a sample of length 0", object(DAT_SAMPLE, sample(8, 0, 0)), true},
      {"a sample of length 2^31 without its bytes", object(DAT_SAMPLE, sample(8, 0x80000000L, 0)), false},
      {"a 16-bit sample a byte short", object(DAT_SAMPLE, sample(16, 3, 5)), false},
      {"an 8-bit stereo sample of one channel's bytes", object(DAT_SAMPLE, sample(-8, 4, 4)), false},
      {"a sample of 12 bits, read as 16", object(DAT_SAMPLE, sample(12, 2, 4)), true},
      {"a sample of 12 bits a byte short", object(DAT_SAMPLE, sample(12, 2, 3)), false},
      {"a sample without its header", object(DAT_SAMPLE, {0, 8, 0x56}), false},

      {"a module", object(MODULE, module("M.K.")), true},
      {"a module tagged FLT8", object(MODULE, module("FLT8")), false},
      {"a MIDI object", object(DAT_MIDI, midi({5, 0, 17, -3, 1})), true},
      {"a MIDI object of no tracks", object(DAT_MIDI, midi({})), true},
      {"a MIDI object whose last track is cut short", object(DAT_MIDI, midi({5, 0, 17}, 1 + 29 * 4)), false},
      {"a MIDI object whose track claims 2^31 - 1 bytes",
       object(DAT_MIDI, Bytes{0, 96, 0x7f, 0xff, 0xff, 0xff} + filler(10)), false},
      {"an 8-bit RLE sprite", object(DAT_RLE_SPRITE, rle_sprite(8, 2, 2, 6, 6)), true},
      {"an 8-bit RLE sprite a byte short", object(DAT_RLE_SPRITE, rle_sprite(8, 2, 2, 6, 5)), false},
      {"an 8-bit RLE sprite of a negative size", object(DAT_RLE_SPRITE, rle_sprite(8, 2, 2, -4, 6)), false},
      // At other depths the loader reads the runs into the size given, up
      // to each row's end; the sprite is then drawn to be converted.
      {"a 16-bit RLE sprite", object(DAT_RLE_SPRITE, rle_runs(16, 3, 2, 18, rle16)), true},
      {"a 15-bit RLE sprite", object(DAT_RLE_SPRITE, rle_runs(15, 3, 2, 18, rle16)), true},
      {"a 16-bit RLE sprite whose runs do not fit its size", object(DAT_RLE_SPRITE, rle_runs(16, 3, 2, 16, rle16)),
       false},
      {"a 16-bit RLE sprite whose last row does not end",
       object(DAT_RLE_SPRITE, rle_runs(16, 3, 2, 18, Bytes(rle16.begin(), rle16.end() - 2))), false},
      {"a 16-bit RLE sprite with a run past its bytes",
       object(DAT_RLE_SPRITE, rle_runs(16, 3, 1, 14, Bytes{9, 0, 1, 2, 0x1f, 0xf8})), false},
      {"a 15-bit RLE sprite with a run as long as its row's end marker",
       object(DAT_RLE_SPRITE, rle_runs(15, 3, 1, 14, Bytes{0x1f, 0x7c, 0x1f, 0xf8})), false},
      {"a 32-bit RLE sprite", object(DAT_RLE_SPRITE, rle_runs(32, 2, 1, 16, rle24)), true},
      {"a 32-bit RLE sprite with alpha", object(DAT_RLE_SPRITE, rle_runs(-32, 2, 1, 16, rle32)), true},
      {"a 24-bit RLE sprite", object(DAT_RLE_SPRITE, rle_runs(24, 2, 1, 16, rle24)), true},
      {"a 24-bit RLE sprite with alpha", object(DAT_RLE_SPRITE, rle_runs(-24, 2, 1, 16, rle32)), false},
      {"a compiled sprite", object(DAT_C_SPRITE, bitmap(8, 2, 2, 4)), true},
      {"a compiled sprite of 16 bits", object(DAT_C_SPRITE, bitmap(16, 3, 2, 12)), true},
      {"a mode-X compiled sprite", object(DAT_XC_SPRITE, bitmap(8, 3, 1, 3)), true},
      {"a compiled sprite a byte short", object(DAT_C_SPRITE, bitmap(8, 2, 2, 3)), false},
      {"an object of a kind without a loader", object(DAT_ID('T', 'E', 'X', 'T'), filler(5)), true},

      {"a bitmap with its name", with_property(object(DAT_BITMAP, bitmap(8, 1, 1, 1)), DAT_NAME, "DOT"), true},
      {"a bitmap with a property typed as the end of a list",
       with_property(object(DAT_BITMAP, bitmap(8, 1, 1, 1)), DAT_END, "DOT"), false},
  };
  const DatafileKinds none = {nullptr, 0};
  const std::string path = dir_ + "/object.dat";
  for (const Case &c : cases) {
    ASSERT_TRUE(write_objects(path.c_str(), PASSWORD, {c.object})) << c.what;
    DATAFILE *d = checked(path, none);
    EXPECT_EQ(d != nullptr, c.loads) << c.what;
    if (d) {
      EXPECT_EQ(d[0].type, c.object.type) << c.what;
      DATAFILE *theirs = library(path);
      EXPECT_NE(theirs, nullptr) << c.what;
      if (theirs) {
        expect_same(d, theirs, c.what);
        unload_datafile(theirs);
      }
      unload_datafile(d);
    }
    // The same object in a datafile inside the file.
    const std::string inner = dir_ + "/inner.dat";
    ASSERT_TRUE(write_objects(inner.c_str(), nullptr, {c.object})) << c.what;
    RawObject file;
    file.type = DAT_FILE;
    PACKFILE *f = pack_fopen(inner.c_str(), F_READ_PACKED);
    ASSERT_NE(f, nullptr);
    pack_mgetl(f);
    int ch;
    while ((ch = pack_getc(f)) != EOF) file.data.push_back(static_cast<unsigned char>(ch));
    pack_fclose(f);
    ASSERT_TRUE(write_objects(path.c_str(), PASSWORD, {file})) << c.what;
    d = checked(path, none);
    EXPECT_EQ(d != nullptr, c.loads) << c.what << ", nested";
    if (d) unload_datafile(d);
  }
}

// The cases that were seen, in the game's own files at the indices the game
// reads, refused as a whole; the library is never handed the object.
TEST_F(Datafiles, TheGamesFilesWithAnObjectItCannotUseAreRefused) {
  std::vector<RawObject> gfx = read_objects(data_path("gfx.dat").c_str(), PASSWORD);
  std::vector<RawObject> sfx = read_objects(data_path("sfx.dat").c_str(), PASSWORD);
  ASSERT_EQ(gfx.size(), size_t(GFX_OBJECTS.count));
  ASSERT_EQ(sfx.size(), size_t(SFX_OBJECTS.count));
  struct Case {
    const char *what;
    bool graphics;
    int index;
    Bytes bytes;
  } cases[] = {
      {"a main palette of 768 bytes", true, 0, filler(768)},
      {"a night palette of 4 bytes", true, 4, filler(4)},
      {"a main palette of 257 entries", true, 0, filler(1028)},
      {"a sheet too big for an int", true, 9, bitmap(16, 65535, 32769, 100)},
      {"a menu font of no ranges", true, 6, font_head(0)},
      {"a sample of length 2^31 without its bytes", false, 3, sample(8, 0x80000000L, 0)},
      {"a sample of length 0", false, 7, sample(8, 0, 0)},
      {"a sample of 12 bits", false, 2, sample(12, 2, 4)},
      {"music tagged FLT8", false, 0, module("FLT8")},
  };
  const std::string path = dir_ + "/edited.dat";
  for (const Case &c : cases) {
    std::vector<RawObject> objects = c.graphics ? gfx : sfx;
    objects[c.index].data = c.bytes;
    ASSERT_TRUE(write_objects(path.c_str(), PASSWORD, objects)) << c.what;
    DATAFILE *d = checked(path, c.graphics ? GFX_OBJECTS : SFX_OBJECTS);
    EXPECT_EQ(d, nullptr) << c.what;
    if (d) unload_datafile(d);
  }
}

// With the run-through of the song at load, a module of two pattern loops
// on one channel (they share its loop count, so each starts the other
// again) never finished loading. Loaded as the music box registers the
// kind, it loads at once and plays from order 0 as the music box starts it.
TEST_F(Datafiles, AModuleOfNestedPatternLoopsLoadsAndPlays) {
  const Bytes music = module("M.K.", {{1, 0, 0xe, 0x62}, {3, 0, 0xe, 0x61}});
  std::vector<RawObject> sfx = read_objects(data_path("sfx.dat").c_str(), PASSWORD);
  ASSERT_EQ(sfx.size(), size_t(SFX_OBJECTS.count));
  sfx[0].data = music;
  const std::string path = dir_ + "/loops.dat";
  ASSERT_TRUE(write_objects(path.c_str(), PASSWORD, sfx));
  DATAFILE *d = checked(path, SFX_OBJECTS);
  ASSERT_NE(d, nullptr);
  DUH_SIGRENDERER *sr = dumb_it_start_at_order(static_cast<DUH *>(d[0].dat), 2, 0);
  ASSERT_NE(sr, nullptr);
  // Ten seconds of it: the loops go on for ever, and so does the sound.
  std::vector<short> out(2 * 4096);
  bool sounded = false;
  for (int poll = 0; poll < 108; poll++) {
    ASSERT_EQ(duh_render(sr, 16, 0, 1.0f, 65536.0f / 44100, 4096, out.data()), 4096) << poll;
    for (short v : out) sounded = sounded || v != 0;
  }
  EXPECT_TRUE(sounded);
  duh_end_sigrenderer(sr);
  unload_datafile(d);
}

// Objects of any kind the library loads, after the game's own: the files
// load object for object as the library loads them. At the indices the game
// reads, an object of another kind is refused all the same.
TEST_F(Datafiles, ObjectsTheGameDoesNotReadLoadAsTheLibraryLoadsThem) {
  const std::vector<RawObject> others = {
      object(DAT_MIDI, midi({5, 0, 17})),
      object(DAT_RLE_SPRITE, rle_sprite(8, 2, 2, 6, 6)),
      object(DAT_C_SPRITE, bitmap(8, 2, 2, 4)),
      object(DAT_FONT, old_font(8, 8 * 224)),
      object(DAT_FONT, old_font(-1, 0) + colour_glyph(2, 3, 6)),
      object(DAT_PALETTE, filler(1028)),
      object(DAT_PALETTE, filler(3)),
      object(DAT_SAMPLE, sample(12, 2, 4)),
      object(DAT_SAMPLE, sample(8, 0, 0)),
  };
  struct Case {
    const char *name;
    const DatafileKinds &kinds;
    int used;  // an index the game reads, and a kind it is not
    int other;
  } cases[] = {{"gfx.dat", GFX_OBJECTS, 9, 1}, {"sfx.dat", SFX_OBJECTS, 0, 0}};
  const std::string path = dir_ + "/others.dat";
  for (const Case &c : cases) {
    std::vector<RawObject> objects = read_objects(data_path(c.name).c_str(), PASSWORD);
    ASSERT_EQ(objects.size(), size_t(c.kinds.count));
    objects.insert(objects.end(), others.begin(), others.end());
    ASSERT_TRUE(write_objects(path.c_str(), PASSWORD, objects)) << c.name;
    DATAFILE *mine = checked(path, c.kinds);
    DATAFILE *theirs = library(path);
    ASSERT_NE(mine, nullptr) << c.name;
    ASSERT_NE(theirs, nullptr) << c.name;
    expect_same(mine, theirs, c.name);
    unload_datafile(mine);
    unload_datafile(theirs);

    objects[c.used] = others[c.other];
    ASSERT_TRUE(write_objects(path.c_str(), PASSWORD, objects)) << c.name;
    DATAFILE *d = checked(path, c.kinds);
    EXPECT_EQ(d, nullptr) << c.name << " with " << c.other << " at " << c.used;
    if (d) unload_datafile(d);
  }
}

// Files made to cost far more to load than they take on disk, each object
// after the game's own: what would hold more than the budget, or claims
// more, is refused on its counts and claimed sizes, before they are read.
// The same made smaller loads, as the library loads it.
TEST_F(Datafiles, FilesThatWouldHoldMoreThanTheBudgetAreRefused) {
  using namespace hostile;
  const Bytes sample_head = {0, 8, 0x56, 0x22, 0x00, 0x20, 0x00, 0x00};  // 2 M samples
  struct Case {
    const char *what;
    RawObject object;
    bool gfx, loads;
  } cases[] = {
      {"a 20000x20000 bitmap in packed layers", bitmap_bomb(), true, false},
      {"a sample of 400 M samples in packed layers", sample_bomb(), false, false},
      {"a datafile of 10 million objects", many_objects(10000000), true, false},
      {"an object of a million properties", many_properties(1000000), true, false},
      {"datafiles of no objects claiming 2^31 - 1 bytes, 6 deep", claiming_files(6, 0x7fffffff), false, false},
      {"a datafile of no objects unpacking to 2^31 - 1 bytes, in packed layers", empty_datafile(0x7fffffff, 3), false,
       false},
      {"a datafile of no objects unpacking to 1 MB, in packed layers", empty_datafile(1 << 20, 3), true, true},
      {"a datafile of no objects claiming 17 MB", claiming_files(1, 17 << 20), true, false},
      {"a 4400x4000 bitmap, 17 MB kept and made",
       datafile_object(datafile_of(DAT_BITMAP, repeated({0, 8, 4400 >> 8, 4400 & 255, 4000 >> 8, 4000 & 255}, {0},
                                                        4400 * 4000)), 0), true, false},
      {"a 1000x1000 bitmap in packed layers",
       datafile_object(datafile_of(DAT_BITMAP, repeated({0, 8, 1000 >> 8, 1000 & 255, 1000 >> 8, 1000 & 255}, {0},
                                                        1000 * 1000)), 2), true, true},
      {"a sample of 2 M samples in packed layers", datafile_object(datafile_of(DAT_SAMPLE, repeated(sample_head, {0}, 1 << 21)), 2),
       false, true},
      {"a datafile of 20000 objects", many_objects(20000), true, true},
      {"an object of 20000 properties", many_properties(20000), false, true},
      {"datafiles of no objects claiming 1 MB, 6 deep", claiming_files(6, 1 << 20), true, true},
  };
  const std::string path = dir_ + "/hostile.dat";
  for (const Case &c : cases) {
    std::vector<RawObject> objects = read_objects(data_path(c.gfx ? "gfx.dat" : "sfx.dat").c_str(), PASSWORD);
    objects.push_back(c.object);
    ASSERT_TRUE(write_objects(path.c_str(), PASSWORD, objects)) << c.what;
    DATAFILE *d = checked(path, c.gfx ? GFX_OBJECTS : SFX_OBJECTS);
    EXPECT_EQ(d != nullptr, c.loads) << c.what;
    if (!d) continue;
    DATAFILE *theirs = library(path);
    ASSERT_NE(theirs, nullptr) << c.what;
    expect_same(d, theirs, c.what);
    unload_datafile(theirs);
    unload_datafile(d);
  }
}

// The budget is one for the two files: each of these loads alone, the
// second not after the first.
TEST_F(Datafiles, TheTwoFilesShareOneBudget) {
  using namespace hostile;
  std::vector<RawObject> gfx = read_objects(data_path("gfx.dat").c_str(), PASSWORD);
  std::vector<RawObject> sfx = read_objects(data_path("sfx.dat").c_str(), PASSWORD);
  // 6 MB each, kept and then made: 12 MB at the height of each load.
  gfx.push_back(datafile_object(datafile_of(DAT_BITMAP, repeated({0, 8, 3000 >> 8, 3000 & 255, 2000 >> 8, 2000 & 255},
                                                                 {0}, 3000 * 2000)), 1));
  Bytes head = {0, 8, 0x56, 0x22};
  hostile::put_long(head, 6000000);
  sfx.push_back(datafile_object(datafile_of(DAT_SAMPLE, repeated(head, {0}, 6000000)), 1));
  const std::string g = dir_ + "/gfx.dat", s = dir_ + "/sfx.dat";
  ASSERT_TRUE(write_objects(g.c_str(), PASSWORD, gfx));
  ASSERT_TRUE(write_objects(s.c_str(), PASSWORD, sfx));
  for (const std::string *alone : {&g, &s}) {
    DATAFILE *d = checked(*alone, alone == &g ? GFX_OBJECTS : SFX_OBJECTS);
    EXPECT_NE(d, nullptr) << *alone;
    if (d) unload_datafile(d);
  }
  packfile_password(PASSWORD);
  DatafileBudget budget;
  DATAFILE *first = load_checked_datafile(g.c_str(), GFX_OBJECTS, budget);
  DATAFILE *second = load_checked_datafile(s.c_str(), SFX_OBJECTS, budget);
  packfile_password(nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  if (first) unload_datafile(first);
  if (second) unload_datafile(second);
}

// Only a regular file is read, through a link too; a FIFO (which no one
// writes to), a folder or a device is refused at once, as a file that
// cannot be opened.
TEST_F(Datafiles, OnlyARegularFileIsRead) {
  const std::string fifo = dir_ + "/fifo.dat", folder = dir_ + "/folder.dat", link = dir_ + "/link.dat",
                    dangling = dir_ + "/dangling.dat", fifo_link = dir_ + "/fifo_link.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(symlink(data_path("gfx.dat").c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/nothing").c_str(), dangling.c_str()), 0);
  ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);
  struct Case {
    std::string path;
    bool loads;
  } cases[] = {{link, true}, {fifo, false}, {fifo_link, false}, {folder, false}, {"/dev/zero", false},
               {dangling, false}, {dir_ + "/missing.dat", false}};
  for (const Case &c : cases) {
    DATAFILE *d = checked(c.path, GFX_OBJECTS);
    EXPECT_EQ(d != nullptr, c.loads) << c.path;
    if (d) unload_datafile(d);
  }
}
