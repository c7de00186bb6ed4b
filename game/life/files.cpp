// Opening the files the game reads and writes by name.
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// fd when it is a regular file; otherwise it is closed.
int only_regular(int fd) {
  if (fd < 0) return -1;  // errno as open left it
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

int open_regular(const char *path, int flags) {
  struct stat st;
  if (!(flags & O_CREAT) && (stat(path, &st) != 0 || !S_ISREG(st.st_mode))) return -1;
  return only_regular(open(path, flags | O_NONBLOCK | O_NOCTTY, 0666));
}

int open_own_regular(const char *path, int flags) {
  // What already stands at the name is looked at first, so that a device is
  // not opened at all; O_EXCL opens nothing that stands there.
  struct stat st;
  if (!(flags & O_EXCL)) {
    if (lstat(path, &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        return -1;
      }
    } else if (!(flags & O_CREAT) || errno != ENOENT) {
      return -1;
    }
  }
  return only_regular(open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666));
}
