// Writes the datafile fuzzer's seed corpus into the folder it is given, from
// the game's own datafiles in the data folder given: each file as it stands,
// its objects one by one as plain datafiles (none of the kinds asked for),
// the graphics file's objects all together in plain form, a datafile nested
// in another, and a few objects packed one by one. See datafile_fuzz.cpp for
// the first byte.
#include <allegro.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "../tests/life/datafile_edit.h"

namespace {

const char *const PASSWORD = QUILLMOOR_DATA_PASSWORD;
enum { ANY = 0, GFX = 1, SFX = 2, AS_IS = 4 };

typedef std::vector<unsigned char> Buffer;

void put_long(Buffer &b, long v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back((v >> shift) & 255);
}

// The plain contents of a datafile of these objects, each chunk unpacked.
Buffer plain(const std::vector<RawObject> &objects, bool magic = true) {
  Buffer b;
  if (magic) put_long(b, DAT_MAGIC);
  put_long(b, long(objects.size()));
  for (const RawObject &o : objects) {
    b.insert(b.end(), o.props.begin(), o.props.end());
    put_long(b, o.type);
    put_long(b, long(o.data.size()));
    put_long(b, long(o.data.size()));
    b.insert(b.end(), o.data.begin(), o.data.end());
  }
  return b;
}

Buffer file_bytes(const std::string &path) {
  Buffer b;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
  fclose(f);
  return b;
}

void put(const std::string &dir, const std::string &name, int first, const Buffer &b) {
  const std::string path = dir + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fputc(first, f) == EOF || (b.size() && fwrite(b.data(), 1, b.size(), f) != b.size()) ||
      fclose(f) != 0) {
    fprintf(stderr, "datafile_seeds: cannot write %s\n", path.c_str());
    exit(1);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: datafile_seeds DATA_FOLDER CORPUS_FOLDER\n");
    return 2;
  }
  const std::string data = argv[1], out = argv[2];
  const std::string gfx_path = data + "/gfx.dat", sfx_path = data + "/sfx.dat";
  const std::vector<RawObject> gfx = read_objects(gfx_path.c_str(), PASSWORD);
  const std::vector<RawObject> sfx = read_objects(sfx_path.c_str(), PASSWORD);
  if (gfx.empty() || sfx.empty()) {
    fprintf(stderr, "datafile_seeds: cannot read the datafiles in %s\n", data.c_str());
    return 1;
  }
  put(out, "gfx-as-is", GFX | AS_IS, file_bytes(gfx_path));
  put(out, "sfx-as-is", SFX | AS_IS, file_bytes(sfx_path));
  put(out, "gfx-plain", GFX, plain(gfx));
  for (size_t i = 0; i < gfx.size(); i++) put(out, "gfx-" + std::to_string(i), ANY, plain({gfx[i]}));
  for (size_t i = 0; i < sfx.size(); i++) put(out, "sfx-" + std::to_string(i), ANY, plain({sfx[i]}));

  RawObject inner;
  inner.type = DAT_FILE;
  inner.data = plain({gfx[0], gfx[3], gfx[7]}, false);
  put(out, "nested", ANY, plain({gfx[1], inner}));

  const char *packed = "datafile_seeds_packed.dat";
  if (!write_objects(packed, PASSWORD, {gfx[4], gfx[6], sfx[1]}, true)) return 1;
  put(out, "packed-objects", ANY | AS_IS, file_bytes(packed));
  remove(packed);
  return 0;
}
