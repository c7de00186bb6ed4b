// Datafile objects made to cost far more to load than they take on disk:
// chunks packed inside packed chunks, whose contents unpack to hundreds of
// megabytes, made here without ever holding those contents.
#ifndef HOSTILE_DATAFILES_H
#define HOSTILE_DATAFILES_H

#include <allegro.h>

#include <cstdint>
#include <vector>

#include "datafile_edit.h"

namespace hostile {

typedef std::vector<unsigned char> Bytes;

inline void put_long(Bytes &b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back((v >> shift) & 255);
}
inline Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A byte stream written down by its parts: a head, a pattern repeated some
// times, a tail.
struct Stream {
  Bytes head, pattern;
  uint64_t repeats = 0;
  Bytes tail;

  uint64_t size() const { return head.size() + pattern.size() * repeats + tail.size(); }
  unsigned char at(uint64_t n) const {
    if (n < head.size()) return head[n];
    n -= head.size();
    if (n < pattern.size() * repeats) return pattern[n % pattern.size()];
    return tail[n - pattern.size() * repeats];
  }
  Bytes all() const {
    Bytes b = head;
    b.reserve(size());
    for (uint64_t r = 0; r < repeats; r++) b.insert(b.end(), pattern.begin(), pattern.end());
    return b + tail;
  }
};

// The packer's window: 4096 bytes, where the unpacker starts writing at
// 4078. A reference copies 3 to 18 bytes from a place in the window.
const int WINDOW = 4096, START = 4096 - 18, COPY = 16;
// A group of the packed form: a flag byte, seven references of COPY bytes,
// one byte as it is. 16 bytes for 113.
const int GROUP_IN = 7 * COPY + 1;

inline void literal_groups(const Stream &in, uint64_t from, uint64_t to, Bytes &out) {
  for (uint64_t n = from; n < to; n += 8) {
    out.push_back(0xff);
    for (uint64_t k = n; k < n + 8 && k < to; k++) out.push_back(in.at(k));
  }
}

inline void group(const Stream &in, uint64_t n, int period, Bytes &out) {
  out.push_back(0x80);  // seven references, then a byte
  for (int k = 0; k < 7; k++, n += COPY) {
    // Once the window holds nothing but the pattern, which divides it, the
    // same COPY bytes stand at every place of the same phase.
    const int at = int((START + n) % WINDOW) % period;
    out.push_back(at & 255);
    out.push_back(((at >> 4) & 0xf0) | (COPY - 3));
  }
  out.push_back(in.at(n));
}

// IN packed as the library unpacks it. A pattern whose length divides the
// window comes out as a pattern again (16 times as long), so that the
// packed form can be packed once more.
inline Stream pack(const Stream &in) {
  Stream out;
  const int period = int(in.pattern.size());
  const uint64_t end = in.head.size() + in.pattern.size() * in.repeats;
  // By bytes, until the window holds the pattern only.
  uint64_t n = (in.head.size() + WINDOW + 7) / 8 * 8;
  if (period == 0 || WINDOW % period != 0 || n + uint64_t(GROUP_IN) * period > end) {
    literal_groups(in, 0, in.size(), out.tail);
    return out;
  }
  literal_groups(in, 0, n, out.head);
  // Groups; their bytes repeat once the phase comes round again.
  const uint64_t groups = (end - n) / GROUP_IN, cycle = period;
  for (uint64_t g = 0; g < cycle; g++) group(in, n + g * GROUP_IN, period, out.pattern);
  out.repeats = groups / cycle;
  n += out.repeats * cycle * GROUP_IN;
  for (uint64_t g = 0; g < groups % cycle; g++, n += GROUP_IN) group(in, n, period, out.tail);
  literal_groups(in, n, in.size(), out.tail);
  return out;
}

// A chunk of IN packed: its two sizes, then the packed bytes. Its unpacked
// size is claimed as CLAIM.
inline Stream claiming_chunk(const Stream &in, uint32_t claim) {
  Stream p = pack(in);
  Bytes sizes;
  put_long(sizes, uint32_t(p.size()));
  put_long(sizes, uint32_t(-int64_t(claim)));
  p.head = sizes + p.head;
  return p;
}
inline Stream packed_chunk(const Stream &in) { return claiming_chunk(in, uint32_t(in.size())); }

// A datafile of one object of TYPE, whose chunk holds IN packed.
inline Stream datafile_of(int type, const Stream &in) {
  Stream c = packed_chunk(in);
  Bytes head;
  put_long(head, 1);
  put_long(head, uint32_t(type));
  c.head = head + c.head;
  return c;
}

// HEAD, then PATTERN COUNT times.
inline Stream repeated(const Bytes &head, const Bytes &pattern, uint64_t count) {
  Stream s;
  s.head = head;
  s.pattern = pattern;
  s.repeats = count;
  return s;
}

// A datafile object with CONTENTS (a count, then the objects), packed inside
// datafiles of one object LAYERS times over.
inline RawObject datafile_object(const Stream &contents, int layers) {
  Stream s = contents;
  for (int l = 0; l < layers; l++) s = datafile_of(DAT_FILE, s);
  RawObject o;
  o.type = DAT_FILE;
  o.data = packed_chunk(s).all();
  o.chunk_sizes_given = true;
  return o;
}

// A 20000x20000 8-bit bitmap, 400 MB, in some 180 KB.
inline RawObject bitmap_bomb() {
  const Bytes head = {0, 8, 20000 >> 8, 20000 & 255, 20000 >> 8, 20000 & 255};
  return datafile_object(datafile_of(DAT_BITMAP, repeated(head, {0}, 20000ULL * 20000)), 2);
}

// An 8-bit sample of 400 million samples.
inline RawObject sample_bomb() {
  Bytes head = {0, 8, 0x56, 0x22};
  put_long(head, 400000000);
  return datafile_object(datafile_of(DAT_SAMPLE, repeated(head, {0}, 400000000ULL)), 2);
}

// A datafile of COUNT objects of four bytes each.
inline RawObject many_objects(uint32_t count) {
  Bytes head, object;
  put_long(head, count);
  put_long(object, DAT_ID('D', 'A', 'T', 'A'));
  put_long(object, 4);
  put_long(object, 4);
  put_long(object, 0);
  return datafile_object(repeated(head, object, count), 2);
}

// One object of four bytes with COUNT properties of four bytes.
inline RawObject many_properties(uint32_t count) {
  Bytes head, property;
  put_long(head, 1);
  put_long(property, DAT_PROPERTY);
  put_long(property, DAT_ID('N', 'A', 'M', 'E'));
  put_long(property, 4);
  put_long(property, DAT_ID('d', 'o', 't', 's'));
  Stream s = repeated(head, property, count);
  put_long(s.tail, DAT_ID('D', 'A', 'T', 'A'));
  put_long(s.tail, 4);
  put_long(s.tail, 4);
  put_long(s.tail, 0);
  return datafile_object(s, 2);
}

// A datafile of no objects whose chunk unpacks to SIZE bytes all the same,
// packed inside datafiles of one object LAYERS times over.
inline RawObject empty_datafile(uint32_t size, int layers) {
  Bytes count;
  put_long(count, 0);
  return datafile_object(repeated(count, {0}, size - count.size()), layers);
}

// Datafiles of no objects inside each other, LAYERS deep, each packed and
// claiming to unpack to CLAIM bytes.
inline RawObject claiming_files(int layers, uint32_t claim) {
  Stream s;
  put_long(s.tail, 0);
  for (int l = 1; l < layers; l++) {
    Stream c = claiming_chunk(s, claim);
    Bytes head;
    put_long(head, 1);
    put_long(head, DAT_FILE);
    c.head = head + c.head;
    s = c;
  }
  RawObject o;
  o.type = DAT_FILE;
  o.data = claiming_chunk(s, claim).all();
  o.chunk_sizes_given = true;
  return o;
}

}  // namespace hostile

#endif
