// Reading the datafiles. The library's datafile loader trusts what it reads:
// in a file cut short or spoilt inside it calls a loader that is not there,
// or frees its list twice, and its loader of each kind trusts the object's
// contents (sizes that overflow, a font without a drawing table, a sample
// without its bytes). So the file is walked once, through the library's own
// packfile reading, and every object's bytes are kept; the objects are
// checked for what the library and the game need of them; and then they are
// made from those same bytes by the library's own loader of each kind.
#include "datafiles.h"
#include "memfile.h"

#include <allegro/internal/aintern.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int MODULE = DAT_ID('M', 'O', 'D', ' ');  // the kind the music box registers

const int GFX_TYPES[] = {
    DAT_PALETTE,  // 0 the day palette, the main one
    DAT_BITMAP,   // 1 bar images
    DAT_BITMAP,   // 2
    DAT_BITMAP,   // 3 icon
    DAT_PALETTE,  // 4 the night palette
    DAT_BITMAP,   // 5 icon
    DAT_FONT,     // 6 the menu font
    DAT_FONT,     // 7 the small font
    DAT_FONT,     // 8 the HUD font
    DAT_BITMAP,   // 9 the human sheet
    DAT_BITMAP,   // 10 the item strip
    DAT_BITMAP,   // 11 the logo
    DAT_BITMAP,   // 12 the player sheet
    DAT_BITMAP,   // 13 the menu's bottom strip
    DAT_BITMAP,   // 14 the floor tiles
    DAT_BITMAP,   // 15 the wall tiles
    DAT_BITMAP,   // 16 the zombie sheet
    DAT_BITMAP,   // 17 the zombified player's sheet
    DAT_BITMAP,   // 18 icon
};

const int SFX_TYPES[] = {
    MODULE,  // 0 the music
    DAT_SAMPLE, DAT_SAMPLE, DAT_SAMPLE, DAT_SAMPLE, DAT_SAMPLE, DAT_SAMPLE, DAT_SAMPLE,  // 1-7 by sound id
};

// One object as the file holds it: its properties, and its chunk's bytes or,
// for a datafile inside the file, its objects.
struct Property {
  int type;
  std::string text;
};
struct Object {
  int type = 0;
  long size = 0;  // the chunk's size, as the library gives it
  std::vector<Property> props;
  std::vector<unsigned char> bytes;
  std::vector<Object> objects;
};

// N bytes of F, read in pieces so that a size in the file that the bytes
// do not bear out costs no more memory than the bytes there are.
bool read_bytes(PACKFILE *f, long n, std::vector<unsigned char> &out) {
  const long piece = 1 << 16;
  while (long(out.size()) < n) {
    const long want = n - long(out.size()) < piece ? n - long(out.size()) : piece;
    const size_t at = out.size();
    out.resize(at + want);
    if (pack_fread(out.data() + at, want, f) != want) return false;
  }
  return !pack_ferror(f);
}

// The objects of F, every count, property and chunk complete, as the
// library's loader reads them (a chunk packed on its own, and the old
// encryption that starts its password again at every chunk, included).
bool walk(PACKFILE *f, int depth, std::vector<Object> &objects) {
  const int count = pack_mgetl(f);
  if (count < 0 || depth > 8) return false;
  Object o;
  while (int(objects.size()) < count) {
    const int type = pack_mgetl(f);
    if (type == DAT_END) return false;  // also what the end of the file reads
    if (type == DAT_PROPERTY) {
      Property p;
      p.type = pack_mgetl(f);
      const int size = pack_mgetl(f);
      std::vector<unsigned char> text;
      // A property typed as a list's end marker would end its list early.
      if (p.type == DAT_END || size < 0 || !read_bytes(f, size, text)) return false;
      p.text.assign(text.begin(), text.end());
      o.props.push_back(std::move(p));
      continue;
    }
    PACKFILE *chunk = pack_fopen_chunk(f, FALSE);
    if (!chunk) return false;
    const long size = chunk->normal.todo;
    bool ok;
    if (type == DAT_FILE) {
      ok = walk(chunk, depth + 1, o.objects);
    } else if (!(chunk->normal.flags & (PACKFILE_FLAG_PACK | PACKFILE_FLAG_OLD_CRYPT))) {
      // A chunk stored as it is holds the next SIZE bytes of the file: they
      // are read straight, not copied once more through the chunk's buffer.
      ok = size >= 0 && size <= INT_MAX && read_bytes(f, size, o.bytes);
      chunk->normal.todo = 0;
    } else {
      ok = size >= 0 && size <= INT_MAX && read_bytes(chunk, size, o.bytes);
    }
    pack_fclose_chunk(chunk);
    if (!ok || pack_ferror(f)) return false;
    o.type = type;
    o.size = size;
    objects.push_back(std::move(o));
    o = Object();
  }
  return true;
}

// The bytes of one object, read as its loader reads them: words and longs
// most significant byte first. Every read says whether the bytes were there.
struct Reader {
  const unsigned char *at, *end;

  bool skip(long long n) {
    if (n < 0 || n > end - at) return false;
    at += n;
    return true;
  }
  bool byte(int &v) {
    if (end - at < 1) return false;
    v = *at++;
    return true;
  }
  bool word(int &v) {
    if (end - at < 2) return false;
    v = at[0] << 8 | at[1];
    at += 2;
    return true;
  }
  bool signed_word(int &v) {
    if (!word(v)) return false;
    v = int16_t(uint16_t(v));
    return true;
  }
  bool unsigned_long(uint32_t &v) {
    if (end - at < 4) return false;
    v = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
    at += 4;
    return true;
  }
};

int memory_bytes(int depth) { return depth == 8 ? 1 : depth <= 16 ? 2 : depth == 24 ? 3 : 4; }

// A picture as the library reads one: width, height, then the pixels at
// BITS (negative: with alpha), in as many bytes each as that depth is
// stored in. Its memory, at its own depth and at the depth it is made
// into, must fit an int.
bool picture_fits(Reader &r, int bits, bool convert) {
  const bool alpha = bits < 0;
  const int depth = alpha ? -bits : bits;
  int stored;
  switch (depth) {
    case 8: stored = 1; break;
    case 15: case 16: stored = 2; break;
    case 24: case 32: stored = alpha ? 4 : 3; break;
    default: return false;
  }
  if (alpha && depth < 24) return false;
  int w, h;
  if (!r.word(w) || !r.word(h)) return false;
  const long long pixels = (long long)w * h;
  if (!r.skip(pixels * stored)) return false;
  const int made = convert ? _color_load_depth(depth, alpha) : 8;
  const int widest = memory_bytes(depth) > memory_bytes(made) ? memory_bytes(depth) : memory_bytes(made);
  return pixels * widest + 16 <= INT_MAX;
}

bool bitmap_fits(Reader r) {
  int bits;
  return r.signed_word(bits) && picture_fits(r, bits, true);
}

// The current form of font only (a height of 0): at least one range, all of
// one kind, since the font takes the drawing table of its last range; each
// range's glyphs complete.
bool font_fits(Reader r) {
  int height, ranges;
  if (!r.signed_word(height) || height != 0 || !r.word(ranges) || ranges < 1) return false;
  int kind = -1;
  while (ranges--) {
    int depth;
    if (!r.byte(depth)) return false;
    const int mono = depth == 1 || depth == 255;
    if (kind >= 0 && mono != kind) return false;
    kind = mono;
    if (depth == 0) depth = 8;  // what older writers put for colour
    uint32_t begin, end;
    if (!r.unsigned_long(begin) || !r.unsigned_long(end) || begin > end || end >= INT_MAX) return false;
    // Each glyph takes at least its four bytes of size: the bytes bound the count.
    for (uint32_t c = begin; c <= end; c++) {
      if (mono) {
        int w, h;
        if (!r.word(w) || !r.word(h) || !r.skip((long long)((w + 7) / 8) * h)) return false;
      } else if (!picture_fits(r, depth, depth != 8)) {
        return false;
      }
    }
  }
  return true;
}

// 8 or 16 bits, mono or stereo, at least one sample, all of them there.
bool sample_fits(Reader r) {
  int bits, freq;
  uint32_t length;
  if (!r.signed_word(bits) || !r.word(freq) || !r.unsigned_long(length)) return false;
  const int depth = bits < 0 ? -bits : bits;
  if ((depth != 8 && depth != 16) || length < 1) return false;
  return r.skip((long long)length * (bits < 0 ? 2 : 1) * (depth / 8));
}

// For the eight-channel tag "FLT8" the module loader halves the pattern
// numbers of an order list it has not yet made. The tag stands after the
// title, 31 sample headers, the song length, the restart and 128 orders.
bool module_fits(Reader r) {
  const long tag_at = 20 + 31 * 30 + 1 + 1 + 128;
  return !(r.end - r.at >= tag_at + 4 && memcmp(r.at + tag_at, "FLT8", 4) == 0);
}

bool has_loader(int type) {
  for (int i = 0; i < MAX_DATAFILE_TYPES; i++)
    if (_datafile_type[i].type == type) return _datafile_type[i].load != NULL;
  return false;
}

// What each object must hold for its loader, the library and the game to use
// it safely. A kind that has a loader not looked at here is refused; a kind
// without one is kept as its bytes.
bool objects_fit(const std::vector<Object> &objects) {
  for (const Object &o : objects) {
    const Reader r = {o.bytes.data(), o.bytes.data() + o.bytes.size()};
    bool fits;
    switch (o.type) {
      case DAT_FILE: fits = objects_fit(o.objects); break;
      case DAT_PALETTE: fits = o.bytes.size() == sizeof(PALETTE); break;
      case DAT_BITMAP: fits = bitmap_fits(r); break;
      case DAT_FONT: fits = font_fits(r); break;
      case DAT_SAMPLE: fits = sample_fits(r); break;
      case MODULE: fits = module_fits(r); break;
      default: fits = !has_loader(o.type); break;
    }
    if (!fits) return false;
  }
  return true;
}

bool kinds_match(const std::vector<Object> &objects, const DatafileKinds &kinds) {
  if (int(objects.size()) < kinds.count) return false;
  for (int i = 0; i < kinds.count; i++)
    if (objects[i].type != kinds.types[i]) return false;
  return true;
}

// A property as the library keeps one: its text NUL-terminated in the
// current text format.
bool add_property(DATAFILE_PROPERTY **list, const Property &from) {
  DATAFILE_PROPERTY prop;
  prop.type = from.type;
  prop.dat = static_cast<char *>(malloc(from.text.size() + 1));
  if (!prop.dat) return false;
  memcpy(prop.dat, from.text.data(), from.text.size());
  prop.dat[from.text.size()] = 0;
  if (need_uconvert(prop.dat, U_UTF8, U_CURRENT)) {
    const int length = uconvert_size(prop.dat, U_UTF8, U_CURRENT);
    char *p = static_cast<char *>(malloc(length));
    if (!p) {
      free(prop.dat);
      return false;
    }
    do_uconvert(prop.dat, U_UTF8, p, U_CURRENT, length);
    free(prop.dat);
    prop.dat = p;
  }
  int length = 0;
  if (*list)
    while ((*list)[length].type != DAT_END) length++;
  DATAFILE_PROPERTY *grown =
      static_cast<DATAFILE_PROPERTY *>(realloc(*list, sizeof(DATAFILE_PROPERTY) * (length + 2)));
  if (!grown) {
    free(prop.dat);
    return false;
  }
  *list = grown;
  grown[length] = prop;
  grown[length + 1].type = DAT_END;
  grown[length + 1].dat = NULL;
  return true;
}

void destroy_properties(DATAFILE_PROPERTY *list) {
  for (int c = 0; list[c].type != DAT_END; c++) free(list[c].dat);
  free(list);
}

DATAFILE *make_datafile(const std::vector<Object> &objects);

void *make_object(const Object &o) {
  if (o.type == DAT_FILE) return make_datafile(o.objects);
  const long size = long(o.bytes.size());
  for (int i = 0; i < MAX_DATAFILE_TYPES; i++) {
    if (_datafile_type[i].type != o.type) continue;
    MemFile b = memfile_to_read(o.bytes.data(), size);
    PACKFILE *f = open_memfile(&b);
    if (!f) return NULL;
    void *obj = _datafile_type[i].load(f, size);
    pack_fclose(f);
    return obj;
  }
  // A kind without a loader (a palette among them) is kept as its bytes.
  void *p = malloc(size);
  if (p && size) memcpy(p, o.bytes.data(), size);
  return p;
}

// The objects as the library's loader makes them.
DATAFILE *make_datafile(const std::vector<Object> &objects) {
  const size_t count = objects.size();
  DATAFILE *dat = static_cast<DATAFILE *>(malloc(sizeof(DATAFILE) * (count + 1)));
  if (!dat) return NULL;
  bool failed = false;
  size_t c = 0;
  for (; c < count; c++) {
    const Object &o = objects[c];
    DATAFILE_PROPERTY *list = NULL;
    for (const Property &p : o.props) failed = failed || !add_property(&list, p);
    void *obj = failed ? NULL : make_object(o);
    if (!obj) {
      if (list) destroy_properties(list);
      failed = true;
      break;
    }
    dat[c].dat = obj;
    dat[c].type = o.type;
    dat[c].size = o.size;
    dat[c].prop = list;
  }
  dat[c].type = DAT_END;
  dat[c].dat = NULL;
  if (failed) {
    unload_datafile(dat);  // frees the array too
    return NULL;
  }
  return dat;
}

}  // namespace

const DatafileKinds GFX_OBJECTS = {GFX_TYPES, int(sizeof GFX_TYPES / sizeof GFX_TYPES[0])};
const DatafileKinds SFX_OBJECTS = {SFX_TYPES, int(sizeof SFX_TYPES / sizeof SFX_TYPES[0])};

DATAFILE *load_checked_datafile(const char *name, const DatafileKinds &kinds) {
  PACKFILE *f = pack_fopen(name, F_READ_PACKED);
  if (!f) return NULL;
  // An object named inside a file ("file.dat#name") is read as the library
  // reads it: a datafile there has no magic of its own.
  bool magic;
  if ((f->normal.flags & PACKFILE_FLAG_CHUNK) && !(f->normal.flags & PACKFILE_FLAG_EXEDAT))
    magic = _packfile_type == DAT_FILE;
  else
    magic = pack_mgetl(f) == DAT_MAGIC;
  std::vector<Object> objects;
  const bool read = magic && walk(f, 0, objects);
  pack_fclose(f);
  if (!read || !kinds_match(objects, kinds) || !objects_fit(objects)) return NULL;
  return make_datafile(objects);
}
