// A packfile over bytes in memory.
#include "memfile.h"

#include <stdio.h>
#include <string.h>

namespace {

MemFile *mem(void *u) { return static_cast<MemFile *>(u); }

int mem_fclose(void *) { return 0; }
// Copies at most the bytes between at and end: with 10 left, a request for 16 copies 10, returns
// 10 and leaves at on end, so a short file reads short.
long mem_fread(void *p, long n, void *u) {
  MemFile *m = mem(u);
  if (n <= 0) return 0;
  if (n > m->end - m->at) n = m->end - m->at;
  if (n > 0) memcpy(p, m->at, n);  // an empty buffer may have no bytes at all
  m->at += n;
  return n;
}
int mem_getc(void *u) {
  MemFile *m = mem(u);
  return m->at < m->end ? *m->at++ : EOF;
}
// Steps back only over the byte just read, and only when c is that byte; at start, or for any
// other value, it refuses with EOF.
int mem_ungetc(int c, void *u) {
  MemFile *m = mem(u);
  if (m->at == m->start || m->at[-1] != c) return EOF;
  m->at--;
  return static_cast<unsigned char>(c);
}
// Clamps to the room before limit and returns the count taken; a memfile made to read has limit
// equal to end, so every write there takes 0 bytes.
long mem_fwrite(AL_CONST void *p, long n, void *u) {
  MemFile *m = mem(u);
  if (n <= 0) return 0;
  if (n > m->limit - m->end) n = m->limit - m->end;
  if (n > 0) memcpy(m->end, p, n);
  m->end += n;
  return n;
}
int mem_putc(int c, void *u) {
  unsigned char b = static_cast<unsigned char>(c);
  return mem_fwrite(&b, 1, u) == 1 ? b : EOF;
}
// Moves forward only, stopping at end; a negative offset fails.
int mem_fseek(void *u, int offset) {
  MemFile *m = mem(u);
  if (offset < 0) return -1;
  m->at += offset < m->end - m->at ? offset : m->end - m->at;
  return 0;
}
int mem_feof(void *u) { return mem(u)->at >= mem(u)->end; }
int mem_ferror(void *) { return 0; }

const PACKFILE_VTABLE mem_vtable = {mem_fclose, mem_getc,  mem_ungetc, mem_fread, mem_putc,
                                    mem_fwrite, mem_fseek, mem_feof,   mem_ferror};

}  // namespace

MemFile memfile_to_read(const unsigned char *bytes, long size) {
  unsigned char *b = const_cast<unsigned char *>(bytes);  // never written: limit is end
  return MemFile{b, b, b + size, b + size};
}

MemFile memfile_to_write(unsigned char *bytes, long capacity) {
  return MemFile{bytes, bytes, bytes, bytes + capacity};
}

PACKFILE *open_memfile(MemFile *m) { return pack_fopen_vtable(&mem_vtable, m); }
