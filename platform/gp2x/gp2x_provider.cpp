// The handheld build's system calls: exactly the kernel's.
#include "gp2x_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {

// Kernels before 2.6.23 ignore O_CLOEXEC; the flag is set again for them.
int gp2x_open(const char *path, int flags) {
  int fd = open(path, flags);
  if (fd >= 0 && (flags & O_CLOEXEC))
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}
int gp2x_close(int fd) { return close(fd); }

void *gp2x_mmap(void *addr, size_t len, int prot, int flags, int fd, uint64_t offset) {
  return mmap(addr, len, prot, flags, fd, static_cast<off_t>(offset));
}

int gp2x_munmap(void *addr, size_t len) { return munmap(addr, len); }
int gp2x_ioctl(int fd, unsigned long request, void *arg) { return ioctl(fd, request, arg); }

}
