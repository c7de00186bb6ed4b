// Reading the datafiles. The library's datafile loader trusts what it reads:
// in a file cut short or spoilt inside it calls a loader that is not there,
// or frees its list twice. So the whole (unpacked) file is read once, its
// objects are walked to refuse a file that does not hold together or holds
// the wrong kinds, and then the objects are made from those same bytes by
// the library's own loader of each kind.
#include "datafiles.h"

#include <allegro/internal/aintern.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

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
    DAT_ID('M', 'O', 'D', ' '),  // 0 the music module, the kind the music box registers
    DAT_SAMPLE, DAT_SAMPLE, DAT_SAMPLE, DAT_SAMPLE, DAT_SAMPLE, DAT_SAMPLE, DAT_SAMPLE,  // 1-7 by sound id
};

// A stretch of the bytes read, taken as the library's packfiles take a file:
// a long is four bytes, most significant first, and reads as EOF (-1) when
// the bytes run out.
struct Bytes {
  unsigned char *start, *at, *end;

  long left() const { return end - at; }
  long mgetl() {
    if (left() < 4) {
      at = end;
      return EOF;
    }
    const int32_t v = int32_t(uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]);
    at += 4;
    return v;
  }
  void skip(long n) { at += n < left() ? n : left(); }
  // The next N bytes, or as many as there are, as a stretch of their own.
  Bytes take(long n) {
    Bytes part = {at, at, at + (n < left() ? n : left())};
    at = part.end;
    return part;
  }
};

// A packfile over a stretch, for the library's loaders. At its end it reads
// as the library's chunk of the same bytes does.
int bytes_fclose(void *) { return 0; }
int bytes_getc(void *u) {
  Bytes *b = static_cast<Bytes *>(u);
  return b->at < b->end ? *b->at++ : EOF;
}
int bytes_ungetc(int c, void *u) {
  Bytes *b = static_cast<Bytes *>(u);
  if (b->at == b->start) return EOF;
  *--b->at = static_cast<unsigned char>(c);
  return static_cast<unsigned char>(c);
}
long bytes_fread(void *p, long n, void *u) {
  Bytes *b = static_cast<Bytes *>(u);
  if (n <= 0) return 0;
  if (n > b->left()) n = b->left();
  memcpy(p, b->at, n);
  b->at += n;
  return n;
}
int bytes_putc(int, void *) { return EOF; }
long bytes_fwrite(AL_CONST void *, long, void *) { return 0; }
int bytes_fseek(void *u, int offset) {
  if (offset < 0) return -1;
  static_cast<Bytes *>(u)->skip(offset);
  return 0;
}
int bytes_feof(void *u) { return static_cast<Bytes *>(u)->left() <= 0; }
int bytes_ferror(void *) { return 0; }

const PACKFILE_VTABLE bytes_vtable = {bytes_fclose, bytes_getc, bytes_ungetc, bytes_fread, bytes_putc,
                                      bytes_fwrite, bytes_fseek, bytes_feof, bytes_ferror};

enum Walk { REFUSED, HOLDS, PACKED_CHUNK };

// Every count, property and chunk complete. A chunk packed on its own (not
// what the data step makes) is left to the library's own reading.
Walk objects_hold(Bytes &in, int depth, std::vector<int> *types) {
  const long count = in.mgetl();
  if (count < 0 || depth > 8) return REFUSED;
  for (long c = 0; c < count;) {
    const int type = in.mgetl();
    if (type == DAT_END) return REFUSED;  // also what the end of the bytes reads
    if (type == DAT_PROPERTY) {
      in.mgetl();
      const long size = in.mgetl();
      if (size < 0) return REFUSED;
      in.skip(size);  // past the end: what follows reads as the end
      continue;
    }
    in.mgetl();
    const long size = in.mgetl();
    if (size < 0) return PACKED_CHUNK;
    Bytes chunk = in.take(size);
    if (type == DAT_FILE) {
      const Walk w = objects_hold(chunk, depth + 1, nullptr);
      if (w != HOLDS) return w;
    } else if (chunk.left() < size) {
      return REFUSED;
    }
    if (types) types->push_back(type);
    c++;
  }
  return HOLDS;
}

bool kinds_match(const std::vector<int> &types, const DatafileKinds &kinds) {
  if (int(types.size()) < kinds.count) return false;
  for (int i = 0; i < kinds.count; i++)
    if (types[i] != kinds.types[i]) return false;
  return true;
}

// A property as the library reads one: its text kept NUL-terminated in the
// current text format, added to the list that the next object takes.
bool add_property(DATAFILE_PROPERTY **list, Bytes &in) {
  DATAFILE_PROPERTY prop;
  prop.type = in.mgetl();
  const int size = in.mgetl();
  prop.dat = static_cast<char *>(malloc(size + 1));
  if (!prop.dat) return false;
  const long have = size < in.left() ? size : in.left();
  memcpy(prop.dat, in.at, have);
  in.skip(size);
  prop.dat[size] = 0;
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

DATAFILE *load_objects(Bytes &in);

void *load_object(int type, Bytes &chunk, long size) {
  if (type == DAT_FILE) return load_objects(chunk);
  for (int i = 0; i < MAX_DATAFILE_TYPES; i++) {
    if (_datafile_type[i].type != type) continue;
    PACKFILE *f = pack_fopen_vtable(&bytes_vtable, &chunk);
    if (!f) return NULL;
    void *obj = _datafile_type[i].load(f, size);
    pack_fclose(f);
    return obj;
  }
  // A kind without a loader (a palette among them) is kept as its bytes.
  void *p = malloc(size);
  if (p) memcpy(p, chunk.at, chunk.left());
  return p;
}

// The objects of a walked file, as the library's loader makes them.
DATAFILE *load_objects(Bytes &in) {
  const long count = in.mgetl();
  DATAFILE *dat = static_cast<DATAFILE *>(malloc(sizeof(DATAFILE) * (count + 1)));
  if (!dat) return NULL;
  DATAFILE_PROPERTY *list = NULL;
  bool failed = false;
  long c = 0;
  while (c < count) {
    const int type = in.mgetl();
    if (type == DAT_PROPERTY) {
      if (!add_property(&list, in)) {
        failed = true;
        break;
      }
      continue;
    }
    in.mgetl();
    const int size = in.mgetl();
    Bytes chunk = in.take(size);
    void *obj = load_object(type, chunk, size);
    if (!obj) {
      failed = true;
      break;
    }
    dat[c].dat = obj;
    dat[c].type = type;
    dat[c].size = size;
    dat[c].prop = list;
    list = NULL;
    c++;
  }
  dat[c].type = DAT_END;
  dat[c].dat = NULL;
  if (list) destroy_properties(list);
  if (failed) {
    unload_datafile(dat);  // frees the array too
    return NULL;
  }
  return dat;
}

// The walk over the library's own reading of the file, then its loader:
// two reads, for the files the walk over the bytes leaves to it.
bool objects_hold(PACKFILE *f, int depth) {
  const long count = pack_mgetl(f);
  if (count < 0 || depth > 8) return false;
  for (long c = 0; c < count;) {
    const int type = pack_mgetl(f);
    if (type == DAT_END) return false;
    if (type == DAT_PROPERTY) {
      pack_mgetl(f);
      const long size = pack_mgetl(f);
      if (size < 0 || (size > 0 && pack_fseek(f, size) != 0)) return false;
      continue;
    }
    PACKFILE *chunk = pack_fopen_chunk(f, FALSE);
    if (!chunk) return false;
    bool ok;
    if (type == DAT_FILE) {
      ok = objects_hold(chunk, depth + 1);
    } else {
      long todo = chunk->normal.todo;
      ok = todo >= 0;
      char buf[4096];
      while (ok && todo > 0) {
        const long n = todo < long(sizeof buf) ? todo : long(sizeof buf);
        ok = pack_fread(buf, n, chunk) == n;
        todo -= n;
      }
    }
    pack_fclose_chunk(chunk);
    if (!ok || pack_ferror(f)) return false;
    c++;
  }
  return true;
}

DATAFILE *load_through_library(const char *name, const DatafileKinds &kinds) {
  PACKFILE *f = pack_fopen(name, F_READ_PACKED);
  if (!f) return NULL;
  const bool ok = pack_mgetl(f) == DAT_MAGIC && objects_hold(f, 0);
  pack_fclose(f);
  DATAFILE *dat = ok ? load_datafile(name) : NULL;
  if (!dat) return NULL;
  std::vector<int> types;
  for (int i = 0; dat[i].type != DAT_END; i++) types.push_back(dat[i].type);
  if (kinds_match(types, kinds)) return dat;
  unload_datafile(dat);
  return NULL;
}

// The whole of what the packfile gives; false after a read error.
bool read_all(PACKFILE *f, unsigned char *&buf, long &n) {
  long cap = 1 << 18;
  buf = static_cast<unsigned char *>(malloc(cap));
  n = 0;
  while (buf) {
    n += pack_fread(buf + n, cap - n, f);
    if (n < cap) break;
    cap *= 2;
    unsigned char *grown = static_cast<unsigned char *>(realloc(buf, cap));
    if (!grown) free(buf);
    buf = grown;
  }
  return buf && !pack_ferror(f);
}

}  // namespace

const DatafileKinds GFX_OBJECTS = {GFX_TYPES, int(sizeof GFX_TYPES / sizeof GFX_TYPES[0])};
const DatafileKinds SFX_OBJECTS = {SFX_TYPES, int(sizeof SFX_TYPES / sizeof SFX_TYPES[0])};

DATAFILE *load_checked_datafile(const char *name, const DatafileKinds &kinds) {
  PACKFILE *f = pack_fopen(name, F_READ_PACKED);
  if (!f) return NULL;
  // The old encryption, and an object named inside a file, are read in the
  // library's own way.
  if (f->normal.flags & (PACKFILE_FLAG_OLD_CRYPT | PACKFILE_FLAG_CHUNK)) {
    pack_fclose(f);
    return load_through_library(name, kinds);
  }
  unsigned char *buf;
  long n;
  const bool read = read_all(f, buf, n);
  pack_fclose(f);
  if (!read) {
    free(buf);
    return NULL;
  }
  Bytes all = {buf, buf, buf + n};
  std::vector<int> types;
  const Walk w = all.mgetl() == DAT_MAGIC ? objects_hold(all, 0, &types) : REFUSED;
  DATAFILE *dat = NULL;
  if (w == PACKED_CHUNK) {
    dat = load_through_library(name, kinds);
  } else if (w == HOLDS && kinds_match(types, kinds)) {
    Bytes body = {buf, buf + 4, buf + n};
    dat = load_objects(body);
  }
  free(buf);
  return dat;
}
