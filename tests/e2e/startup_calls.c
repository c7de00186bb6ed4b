/* Preloaded into a run, this makes at start-up the calls a desktop's sound
   client makes when the sound library loads it: a shared pool sized with
   ftruncate, a sync and an unlink, on a file of its own. */
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void startup_calls(void) {
  char name[] = "/tmp/qm_startup_calls_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return;
  if (ftruncate(fd, 4096) == 0 && ftruncate(fd, 8192) == 0) fsync(fd);
  unlink(name);
  close(fd);
}
