// Whole-file reads and writes for the tests.
#ifndef FILES_H
#define FILES_H

#include <stdio.h>

#include <string>
#include <vector>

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

#endif
