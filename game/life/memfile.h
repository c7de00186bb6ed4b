// A packfile over bytes in memory, for the library's readers and writers.
#ifndef QM_MEMFILE_H
#define QM_MEMFILE_H

#include <allegro.h>

// Reads take the bytes from at up to end; writes add bytes at end, up to
// limit. The packfile does not own the bytes.
struct MemFile {
  unsigned char *start, *at, *end, *limit;
};

// Over size bytes to read (nothing can be written).
MemFile memfile_to_read(const unsigned char *bytes, long size);
// Over an empty buffer of capacity bytes to write.
MemFile memfile_to_write(unsigned char *bytes, long capacity);

PACKFILE *open_memfile(MemFile *m);

#endif
