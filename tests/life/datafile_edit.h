// Datafiles taken apart into their top-level objects and put together
// again, for well-formed files that hold other objects than the game's.
#ifndef DATAFILE_EDIT_H
#define DATAFILE_EDIT_H

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

struct RawObject {
  std::vector<unsigned char> props;  // the object's properties as stored
  int type;
  std::vector<unsigned char> data;   // its chunk's bytes
  bool chunk_sizes_given = false;    // data starts with the chunk's two sizes
};

inline void allegro_for_files() { install_allegro(SYSTEM_NONE, &errno, atexit); }

// The objects of a packed datafile; empty when it cannot be read.
inline std::vector<RawObject> read_objects(const char *path, const char *password) {
  allegro_for_files();
  std::vector<RawObject> out;
  packfile_password(password);
  PACKFILE *f = pack_fopen(path, F_READ_PACKED);
  packfile_password(nullptr);
  if (!f) return out;
  if (pack_mgetl(f) == DAT_MAGIC) {
    const long count = pack_mgetl(f);
    RawObject o;
    while (long(out.size()) < count) {
      const long type = pack_mgetl(f);
      if (type == EOF) break;
      if (type == DAT_PROPERTY) {
        const long ptype = pack_mgetl(f), size = pack_mgetl(f);
        for (int shift = 24; shift >= 0; shift -= 8) o.props.push_back((DAT_PROPERTY >> shift) & 255);
        for (int shift = 24; shift >= 0; shift -= 8) o.props.push_back((ptype >> shift) & 255);
        for (int shift = 24; shift >= 0; shift -= 8) o.props.push_back((size >> shift) & 255);
        for (long i = 0; i < size; i++) o.props.push_back(pack_getc(f));
        continue;
      }
      o.type = int(type);
      pack_mgetl(f);
      const long size = pack_mgetl(f);
      o.data.resize(size);
      pack_fread(o.data.data(), size, f);
      out.push_back(o);
      o = RawObject();
    }
  }
  pack_fclose(f);
  return out;
}

// Writes the objects as a packed datafile; with pack_chunks each object's
// chunk is packed on its own as well.
inline bool write_objects(const char *path, const char *password, const std::vector<RawObject> &objects,
                          bool pack_chunks = false) {
  allegro_for_files();
  packfile_password(password);
  PACKFILE *f = pack_fopen(path, F_WRITE_PACKED);
  if (!f) {
    packfile_password(nullptr);
    return false;
  }
  pack_mputl(DAT_MAGIC, f);
  pack_mputl(long(objects.size()), f);
  for (const RawObject &o : objects) {
    pack_fwrite(o.props.data(), long(o.props.size()), f);
    pack_mputl(o.type, f);
    if (o.chunk_sizes_given) {
      pack_fwrite(o.data.data(), long(o.data.size()), f);
    } else if (pack_chunks) {
      f = pack_fopen_chunk(f, TRUE);
      pack_fwrite(o.data.data(), long(o.data.size()), f);
      f = pack_fclose_chunk(f);
    } else {
      pack_mputl(long(o.data.size()), f);
      pack_mputl(long(o.data.size()), f);
      pack_fwrite(o.data.data(), long(o.data.size()), f);
    }
  }
  const bool ok = pack_fclose(f) == 0;
  packfile_password(nullptr);
  return ok;
}

#endif
