// Whole-file reads and writes for the tests.
#ifndef FILES_H
#define FILES_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "hisc.h"

inline std::vector<unsigned char> read_bytes(const char *path) {
  std::vector<unsigned char> bytes;
  FILE *f = fopen(path, "rb");
  if (!f) return bytes;
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  fclose(f);
  return bytes;
}

inline std::string read_text(const char *path) {
  std::vector<unsigned char> b = read_bytes(path);
  return std::string(b.begin(), b.end());
}

inline void write_bytes(const char *path, const std::vector<unsigned char> &bytes) {
  FILE *f = fopen(path, "wb");
  if (!f) return;
  if (!bytes.empty())  // an empty vector's data() may be null
    fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline bool file_there(const char *path) {
  FILE *f = fopen(path, "rb");
  if (f) fclose(f);
  return f != nullptr;
}

// A game data file as the handheld lays it out, built byte by byte: the
// window flag, the sound volume, the music volume (high word first), then
// each entry with its check value.
inline void put32(std::vector<unsigned char> &b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline std::vector<unsigned char> game_data_image(int32_t win, int32_t vol, double music,
                                                  const Thisc *table) {
  std::vector<unsigned char> b;
  put32(b, static_cast<uint32_t>(win));
  put32(b, static_cast<uint32_t>(vol));
  uint64_t bits;
  memcpy(&bits, &music, 8);
  put32(b, static_cast<uint32_t>(bits >> 32));
  put32(b, static_cast<uint32_t>(bits));
  for (int i = 0; i < 5; i++) {
    Thisc e = table[i];
    b.insert(b.end(), e.name, e.name + 32);
    put32(b, e.score);
    put32(b, e.level);
    put32(b, generate_checksum(&e));
  }
  return b;
}

#endif
