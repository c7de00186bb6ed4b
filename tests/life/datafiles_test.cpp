// The datafiles as start-up reads them: object for object what the library's
// own load_datafile makes of the same file, and the files it refuses.
#include <aldumb.h>
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "datafile_edit.h"
#include "datafiles.h"

namespace {

const char *const PASSWORD = QUILLMOOR_DATA_PASSWORD;

std::string data_path(const char *name) { return std::string(QM_DATA_DIR) + "/" + name; }

void start() {
  allegro_for_files();
  set_color_depth(8);
  static bool registered = false;
  if (!registered) dumb_register_dat_mod(DUMB_DAT_MOD);
  registered = true;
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

TEST_F(Datafiles, TheGameDatafilesLoadAsTheLibraryLoadsThem) {
  struct Case { const char *name; const DatafileKinds &kinds; } cases[] = {
      {"gfx.dat", GFX_OBJECTS}, {"sfx.dat", SFX_OBJECTS}};
  for (const Case &c : cases) {
    DATAFILE *mine = checked(data_path(c.name), c.kinds);
    DATAFILE *theirs = library(data_path(c.name));
    ASSERT_NE(mine, nullptr) << c.name;
    ASSERT_NE(theirs, nullptr) << c.name;
    expect_same(mine, theirs, c.name);
    unload_datafile(mine);
    unload_datafile(theirs);
  }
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
