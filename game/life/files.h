// Opening the files the game reads and writes by name.
#ifndef QM_FILES_H
#define QM_FILES_H

// Opens path only when it is a regular file (through a link too), without
// waiting: a FIFO, a folder or a device is never read or written. Returns
// the descriptor, or -1 with errno set.
int open_regular(const char *path, int flags);

// The same for a file the game writes: only a regular file at the name
// itself, never one a link leads to (a link at the name fails with ELOOP;
// with O_CREAT no file is made where a link points).
int open_own_regular(const char *path, int flags);

#endif
