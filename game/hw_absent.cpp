// A console without its hardware: the weak fallbacks of the hardware
// provider for a program linked without one. /dev/mem cannot be opened, so
// the one-time set-up fails before any register is reached.
#include "gp2x_io.h"

#include <errno.h>
#include <sys/mman.h>

#define FALLBACK __attribute__((weak))

extern "C" {

FALLBACK int gp2x_open(const char *, int) { errno = ENOENT; return -1; }
FALLBACK int gp2x_close(int) { return -1; }
FALLBACK void *gp2x_mmap(void *, size_t, int, int, int, uint64_t) { return MAP_FAILED; }
FALLBACK int gp2x_munmap(void *, size_t) { return -1; }
FALLBACK int gp2x_ioctl(int, unsigned long, void *) { return -1; }
#ifdef QUILLMOOR_SIM
FALLBACK uint32_t gp2x_sim_load(const volatile void *, int) { return 0; }
FALLBACK void gp2x_sim_store(volatile void *, uint32_t, int) {}
#endif

}
