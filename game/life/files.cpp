// Opening the files the game reads and writes by name.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_regular(const char *path, int flags) {
  struct stat st;
  if (!(flags & O_CREAT) && (stat(path, &st) != 0 || !S_ISREG(st.st_mode))) return -1;
  int fd = open(path, flags | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return -1;  // errno as open left it
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}
