// Reading the datafiles. The library's datafile loader trusts what it reads:
// in a file cut short or spoilt inside it calls a loader that is not there,
// or frees its list twice, and its loader of each kind trusts the object's
// contents (sizes that overflow, a font without a drawing table, a sample
// without its bytes). It also holds whatever the file claims, and unpacks
// every chunk's claimed size. So the file is walked once, through the
// library's own packfile reading, on a budget, and every object's bytes are
// kept; the objects are checked for what their loaders need and, at the
// indices the game reads, for what the game needs; and then they are made
// from those same bytes by the library's own loader of each kind.
#include "datafiles.h"
#include "files.h"
#include "memfile.h"

#include <allegro/internal/aintern.h>
#include <fcntl.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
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

// Objects and properties in one file, those of the files inside it
// included: each costs its bookkeeping too, charged to the bytes.
const long MAX_OBJECTS = 1L << 16;
const long MAX_PROPERTIES = 1L << 16;

typedef std::vector<unsigned char> Bytes;

// One object as the file holds it: its properties, and its chunk's bytes or,
// for a datafile inside the file, its objects.
struct Property {
  int type;
  Bytes text;
};
struct Object {
  int type = 0;
  long size = 0;  // the chunk's size, as the library gives it
  std::vector<Property> props;
  Bytes bytes;
  std::vector<Object> objects;
};

// What the walk may still take: bytes, objects, properties.
struct Budget {
  long bytes, objects, properties;
};

bool take(long &left, long long n) {
  if (n < 0 || n > left) return false;
  left -= long(n);
  return true;
}

// What an object and a property cost besides their bytes: their records
// here (with the slack of a growing list) and in the library's lists.
const long OBJECT_COST = 2 * sizeof(Object) + sizeof(DATAFILE) + 32;
const long PROPERTY_COST = 2 * sizeof(Property) + sizeof(DATAFILE_PROPERTY) + 32;

// N bytes of F, once the budget holds them.
bool read_bytes(PACKFILE *f, long n, Budget &budget, Bytes &out) {
  if (!take(budget.bytes, n)) return false;
  out.resize(n);
  return (n == 0 || pack_fread(out.data(), n, f) == n) && !pack_ferror(f);
}

// A chunk is closed however its reading ends. What is left of one read in
// full is read and thrown away, as the library's loader does; of one that
// ends the walk, nothing more is read.
struct OpenChunk {
  PACKFILE *f;
  bool read = false;
  ~OpenChunk() {
    if (!read) f->normal.todo = 0;
    pack_fclose_chunk(f);
  }
};

// The objects of F, every count, property and chunk complete, as the
// library's loader reads them (a chunk packed on its own, and the old
// encryption that starts its password again at every chunk, included).
// A count, a property or a chunk's claimed size beyond what the budget
// holds ends the walk before anything of it is read.
bool walk(PACKFILE *f, int depth, Budget &budget, std::vector<Object> &objects) {
  const long count = pack_mgetl(f);
  if (depth > 8 || !take(budget.objects, count)) return false;
  Object o;
  while (long(objects.size()) < count) {
    const int type = pack_mgetl(f);
    if (type == DAT_END) return false;  // also what the end of the file reads
    if (type == DAT_PROPERTY) {
      Property p;
      p.type = pack_mgetl(f);
      const long size = pack_mgetl(f);
      // A property typed as a list's end marker would end its list early.
      // The text is kept, and made once more for the library.
      if (p.type == DAT_END || !take(budget.properties, 1) || !take(budget.bytes, PROPERTY_COST + (long long)size) ||
          !read_bytes(f, size, budget, p.text))
        return false;
      o.props.push_back(std::move(p));
      continue;
    }
    if (!take(budget.bytes, OBJECT_COST)) return false;
    PACKFILE *chunk = pack_fopen_chunk(f, FALSE);
    if (!chunk) return false;
    OpenChunk open{chunk};
    const long size = chunk->normal.todo;
    // Closing the chunk reads all it claims: never more than one budget.
    if (size < 0 || size > LOAD_BUDGET) return false;
    bool ok;
    if (type == DAT_FILE) {
      ok = walk(chunk, depth + 1, budget, o.objects);
    } else if (!(chunk->normal.flags & (PACKFILE_FLAG_PACK | PACKFILE_FLAG_OLD_CRYPT))) {
      // A chunk stored as it is holds the next SIZE bytes of the file: they
      // are read straight, not copied once more through the chunk's buffer.
      ok = read_bytes(f, size, budget, o.bytes);
      if (ok) chunk->normal.todo = 0;
    } else {
      ok = read_bytes(chunk, size, budget, o.bytes);
    }
    if (!ok || pack_ferror(f)) return false;
    open.read = true;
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
  bool signed_long(long long &v) {
    uint32_t u;
    if (!unsigned_long(u)) return false;
    v = int32_t(u);
    return true;
  }
};

// The memory a loader takes for what it makes is added to MADE.
int memory_bytes(int depth) { return depth == 8 ? 1 : depth <= 16 ? 2 : depth == 24 ? 3 : 4; }
const long ALLOCATION = 32;  // what the allocator keeps with each block
long long bitmap_memory(long long w, long long h, int depth) {
  return sizeof(BITMAP) + h * long(sizeof(unsigned char *)) + w * h * memory_bytes(depth) + 2 * ALLOCATION + 16;
}

// A picture as the library reads one: width, height, then the pixels at
// BITS (negative: with alpha), in as many bytes each as that depth is
// stored in. Its memory, at its own depth and at the depth it is made
// into, must fit an int. Its size is left in W and H.
bool picture_fits(Reader &r, int bits, bool convert, long long &made, int &w, int &h) {
  const bool alpha = bits < 0;
  const int depth = alpha ? -bits : bits;
  int stored;
  switch (depth) {
    case 8: stored = 1; break;
    case 15: case 16: stored = 2; break;
    case 24: case 32: stored = alpha ? 4 : 3; break;
    default: return false;
  }
  if (!r.word(w) || !r.word(h)) return false;
  const long long pixels = (long long)w * h;
  if (!r.skip(pixels * stored)) return false;
  // The library converts to the depth it is made at only what it has a
  // conversion for (with alpha: none from 15, 16 or 24 bits to 8).
  const int made_depth = convert ? _color_load_depth(depth, alpha) : 8;
  if (made_depth != 8 && made_depth != 15 && made_depth != 16 && made_depth != 24 && made_depth != 32) return false;
  const int widest = memory_bytes(depth) > memory_bytes(made_depth) ? memory_bytes(depth) : memory_bytes(made_depth);
  made += bitmap_memory(w, h, depth);
  if (made_depth != depth) made += bitmap_memory(w, h, made_depth);  // both, while it converts
  return pixels * widest + 16 <= INT_MAX;
}

bool picture_fits(Reader &r, int bits, bool convert, long long &made) {
  int w, h;
  return picture_fits(r, bits, convert, made, w, h);
}

bool bitmap_fits(Reader r, long long &made) {
  int bits;
  return r.signed_word(bits) && picture_fits(r, bits, true, made);
}

// A compiled sprite is read as a bitmap and made into a run-length sprite
// of it, which at worst takes a count for every pixel.
bool compiled_sprite_fits(Reader r, long long &made) {
  int bits, w, h;
  if (!r.signed_word(bits) || !picture_fits(r, bits, true, made, w, h)) return false;
  made += sizeof(RLE_SPRITE) + 2 * ((long long)w * h + h) * 4 + ALLOCATION;
  return true;
}

// A run-length sprite: depth, size, the bytes of its runs. At 8 bits they
// are copied as they stand. At any other depth the loader reads them value
// by value (least significant byte first) into the runs' SIZE bytes,
// row by row up to each row's end marker: a transparent run (a count below
// 0) or a solid one (a count, then its pixels); it trusts every row to end
// within the bytes and the runs to fit SIZE. Converted, the sprite is drawn
// and made again; the drawing ends a row at its own depth's marker.
bool rle_sprite_fits(Reader r, long long &made) {
  int bits, w, h;
  long long size;
  if (!r.signed_word(bits) || !r.word(w) || !r.word(h) || !r.signed_long(size) || size < 0) return false;
  made += sizeof(RLE_SPRITE) + size + ALLOCATION;
  const bool alpha = bits < 0;
  const int depth = alpha ? -bits : bits;
  const int made_depth = _color_load_depth(depth, alpha);
  if (depth == 8) return made_depth == 8 && r.skip(size);
  if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  if (made_depth != 8 && made_depth != 15 && made_depth != 16 && made_depth != 24 && made_depth != 32) return false;
  const bool words = depth <= 16;
  const int value = words ? 2 : 4, pixel = words ? 2 : alpha ? 4 : 3;
  const uint32_t end = words ? 0xf81f : 0xff00ff;  // the marker as the loader reads it
  const int32_t drawn_end = depth == 15 ? 0x7c1f : int32_t(end);  // and as the drawing does
  long long written = 0;  // values put in the runs
  for (int y = 0; y < h; y++) {
    for (;;) {
      if (r.end - r.at < value) return false;
      uint32_t v = r.at[0] | r.at[1] << 8;
      if (!words) v |= uint32_t(r.at[2]) << 16 | uint32_t(r.at[3]) << 24;
      r.at += value;
      if (v == end) break;
      const int32_t count = words ? int16_t(v) : int32_t(v);
      if (count == drawn_end) return false;
      written++;
      if (count > 0) {
        if (!r.skip((long long)count * pixel)) return false;
        written += count;
      }
    }
    written++;
    if (written * value > size) return false;
  }
  const long long pixels = (long long)w * h;
  const int widest = memory_bytes(depth) > memory_bytes(made_depth) ? memory_bytes(depth) : memory_bytes(made_depth);
  if (pixels * widest + 16 > INT_MAX) return false;
  if (made_depth != depth)  // drawn at its depth, made at the other, made again
    made += bitmap_memory(w, h, depth) + bitmap_memory(w, h, made_depth) + sizeof(RLE_SPRITE) +
            2 * (pixels + h) * memory_bytes(made_depth) + ALLOCATION;
  return true;
}

// The current form of font (a height of 0): at least one range, all of one
// kind, since the font takes the drawing table of its last range and is
// destroyed through it; each range's glyphs complete.
bool font_ranges_fit(Reader r, long long &made) {
  int ranges;
  if (!r.word(ranges) || ranges < 1) return false;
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
    made += sizeof(FONT_COLOR_DATA) + (end - begin + 1LL) * long(sizeof(void *)) + 2 * ALLOCATION;
    // Each glyph takes at least its four bytes of size: the bytes bound the count.
    for (uint32_t c = begin; c <= end; c++) {
      if (mono) {
        int w, h;
        if (!r.word(w) || !r.word(h)) return false;
        const long long bytes = (long long)((w + 7) / 8) * h;
        if (!r.skip(bytes)) return false;
        made += sizeof(FONT_GLYPH) + bytes + ALLOCATION;
      } else if (!picture_fits(r, depth, depth != 8, made)) {
        return false;
      }
    }
  }
  return true;
}

// The older forms: a height above 0, a fixed font of 8-pixel wide glyphs of
// that height; below 0, 8-bit glyphs up to the end of the bytes, the rest
// of the characters made blank.
const int OLD_GLYPHS = LESS_OLD_FONT_SIZE;
bool fixed_font_fits(Reader r, int height, long long &made) {
  if (!r.skip((long long)OLD_GLYPHS * height)) return false;
  made += OLD_GLYPHS * (sizeof(FONT_GLYPH) + height + ALLOCATION);
  return true;
}
bool proportional_font_fits(Reader r, long long &made) {
  int glyphs = 0, tallest = 0;
  for (; glyphs < OLD_GLYPHS && r.at < r.end; glyphs++) {
    int w, h;
    if (!picture_fits(r, 8, false, made, w, h)) return false;
    if (h > tallest) tallest = h;
  }
  made += (OLD_GLYPHS - glyphs) * bitmap_memory(8, tallest, 8);
  return true;
}

bool font_fits(Reader r, long long &made) {
  int height;
  if (!r.signed_word(height)) return false;
  made += sizeof(FONT) + sizeof(FONT_COLOR_DATA) + OLD_GLYPHS * sizeof(void *) + 3 * ALLOCATION;
  if (height > 0) return fixed_font_fits(r, height, made);
  if (height < 0) return proportional_font_fits(r, made);
  return font_ranges_fit(r, made);
}

// A sample's header and all its data: bytes at 8 bits, 16-bit words at any
// other, twice over for stereo.
struct SampleHeader {
  int bits, stereo;
  uint32_t length;
};
bool sample_header(Reader &r, SampleHeader &s) {
  int bits, freq;
  if (!r.signed_word(bits) || !r.word(freq) || !r.unsigned_long(s.length)) return false;
  s.bits = bits < 0 ? -bits : bits;
  s.stereo = bits < 0;
  return true;
}
bool sample_fits(Reader r, long long &made) {
  SampleHeader s;
  if (!sample_header(r, s)) return false;
  const long long bytes = (long long)s.length * (s.bits == 8 ? 1 : 2) * (s.stereo ? 2 : 1);
  made += sizeof(SAMPLE) + bytes + 2 * ALLOCATION;
  return r.skip(bytes);
}

// What the mixer plays: 8 or 16 bits, at least one sample.
bool sample_playable(Reader r) {
  SampleHeader s;
  return sample_header(r, s) && (s.bits == 8 || s.bits == 16) && s.length >= 1;
}

// The divisions, then 32 tracks, each its length and its bytes.
bool midi_fits(Reader r, long long &made) {
  int divisions;
  if (!r.word(divisions)) return false;
  made += sizeof(MIDI) + ALLOCATION;
  for (int t = 0; t < MIDI_TRACKS; t++) {
    long long length;
    if (!r.signed_long(length)) return false;
    if (length > 0) {
      if (!r.skip(length)) return false;
      made += length + ALLOCATION;
    }
  }
  return true;
}

// For the eight-channel tag "FLT8" the module loader halves the pattern
// numbers of an order list it has not yet made. The tag stands after the
// title, 31 sample headers, the song length, the restart and 128 orders.
// The player holds the samples at the lengths their headers give (in
// words), and the patterns unpacked.
bool module_fits(Reader r, long long &made) {
  const long title = 20, header = 30, tag_at = title + 31 * header + 1 + 1 + 128;
  const long long bytes = r.end - r.at;
  if (bytes >= tag_at + 4 && memcmp(r.at + tag_at, "FLT8", 4) == 0) return false;
  made += 4 * bytes + 65536;
  for (int s = 0; s < 31 && title + (s + 1) * header <= bytes; s++) {
    const unsigned char *length = r.at + title + s * header + 22;
    made += 2 * (length[0] << 8 | length[1]) + ALLOCATION;
  }
  return true;
}

bool has_loader(int type) {
  for (int i = 0; i < MAX_DATAFILE_TYPES; i++)
    if (_datafile_type[i].type == type) return _datafile_type[i].load != NULL;
  return false;
}

// What each object must hold for its loader to make it safely, and what
// making the objects takes, added to MADE. A kind that has a loader not
// looked at here is refused; a kind without one is kept as its bytes.
bool objects_fit(const std::vector<Object> &objects, long long &made) {
  for (const Object &o : objects) {
    const Reader r = {o.bytes.data(), o.bytes.data() + o.bytes.size()};
    bool fits;
    switch (o.type) {
      case DAT_FILE: fits = objects_fit(o.objects, made); break;
      case DAT_BITMAP: fits = bitmap_fits(r, made); break;
      case DAT_C_SPRITE: case DAT_XC_SPRITE: fits = compiled_sprite_fits(r, made); break;
      case DAT_RLE_SPRITE: fits = rle_sprite_fits(r, made); break;
      case DAT_FONT: fits = font_fits(r, made); break;
      case DAT_SAMPLE: fits = sample_fits(r, made); break;
      case DAT_MIDI: fits = midi_fits(r, made); break;
      case MODULE: fits = module_fits(r, made); break;
      default:
        fits = !has_loader(o.type);
        made += o.bytes.size() + ALLOCATION;
        break;
    }
    if (!fits) return false;
  }
  return true;
}

// The objects the game reads: of their kinds, and what the game needs of
// them beyond their loaders: a palette of 256 entries, a sample the mixer
// plays.
bool kinds_match(const std::vector<Object> &objects, const DatafileKinds &kinds) {
  if (long(objects.size()) < kinds.count) return false;
  for (int i = 0; i < kinds.count; i++) {
    const Object &o = objects[i];
    if (o.type != kinds.types[i]) return false;
    if (o.type == DAT_PALETTE && o.bytes.size() != sizeof(PALETTE)) return false;
    if (o.type == DAT_SAMPLE && !sample_playable(Reader{o.bytes.data(), o.bytes.data() + o.bytes.size()}))
      return false;
  }
  return true;
}

// A property's text as the library keeps one: NUL-terminated in the current
// text format.
char *property_text(const Bytes &text) {
  char *dat = static_cast<char *>(malloc(text.size() + 1));
  if (!dat) return NULL;
  if (!text.empty()) memcpy(dat, text.data(), text.size());
  dat[text.size()] = 0;
  if (!need_uconvert(dat, U_UTF8, U_CURRENT)) return dat;
  const int length = uconvert_size(dat, U_UTF8, U_CURRENT);
  char *converted = static_cast<char *>(malloc(length));
  if (converted) do_uconvert(dat, U_UTF8, converted, U_CURRENT, length);
  free(dat);
  return converted;
}

void destroy_properties(DATAFILE_PROPERTY *list) {
  for (int c = 0; list[c].type != DAT_END; c++) free(list[c].dat);
  free(list);
}

// An object's properties as the library lists them, in the order read; NULL
// for none. The list is made at its full length at once.
bool make_properties(const std::vector<Property> &props, DATAFILE_PROPERTY **list) {
  *list = NULL;
  if (props.empty()) return true;
  DATAFILE_PROPERTY *made = static_cast<DATAFILE_PROPERTY *>(malloc(sizeof(DATAFILE_PROPERTY) * (props.size() + 1)));
  if (!made) return false;
  size_t c = 0;
  for (; c < props.size(); c++) {
    made[c].dat = property_text(props[c].text);
    if (!made[c].dat) break;
    made[c].type = props[c].type;
  }
  made[c].type = DAT_END;
  made[c].dat = NULL;
  if (c < props.size()) {
    destroy_properties(made);
    return false;
  }
  *list = made;
  return true;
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
    DATAFILE_PROPERTY *list;
    failed = !make_properties(o.props, &list);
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

// The objects of the file open in F, when they hold together within the
// budget's bytes; what they hold is taken from it.
DATAFILE *load(PACKFILE *f, const DatafileKinds &kinds, DatafileBudget &budget) {
  Budget walking = {budget.bytes, MAX_OBJECTS, MAX_PROPERTIES};
  std::vector<Object> objects;
  if (pack_mgetl(f) != DAT_MAGIC || !walk(f, 0, walking, objects)) return NULL;
  long long made = 0;
  if (!kinds_match(objects, kinds) || !objects_fit(objects, made) || made > walking.bytes) return NULL;
  DATAFILE *dat = make_datafile(objects);
  if (dat) budget.bytes -= long(made);  // what stays once the bytes read are let go
  return dat;
}

}  // namespace

const DatafileKinds GFX_OBJECTS = {GFX_TYPES, int(sizeof GFX_TYPES / sizeof GFX_TYPES[0])};
const DatafileKinds SFX_OBJECTS = {SFX_TYPES, int(sizeof SFX_TYPES / sizeof SFX_TYPES[0])};

DATAFILE *load_checked_datafile(const char *name, const DatafileKinds &kinds, DatafileBudget &budget) {
  // A regular file only: a FIFO or a device is never waited on.
  const int fd = open_regular(name, O_RDONLY);
  if (fd < 0) return NULL;
  // The library's reading from here, password and packing included; a file
  // that is not one of its packfiles is closed by it.
  PACKFILE *f = _pack_fdopen(fd, F_READ_PACKED);
  if (!f) return NULL;
  DATAFILE *dat = NULL;
  try {
    dat = load(f, kinds, budget);
  } catch (const std::bad_alloc &) {
    // The bytes read so far are let go on the way out: a refusal.
  }
  pack_fclose(f);
  return dat;
}

DATAFILE *load_checked_datafile(const char *name, const DatafileKinds &kinds) {
  DatafileBudget budget;
  return load_checked_datafile(name, kinds, budget);
}
