// Opening the files the game reads and writes by name.
#ifndef QM_FILES_H
#define QM_FILES_H

// Opens path only when it is a regular file (through a link too), without
// waiting: a FIFO, a folder or a device is never read or written. Returns
// the descriptor, or -1 with errno set.
int open_regular(const char *path, int flags);

#endif
