// The log file: one line appended per call, the file closed after each.
#include "game.h"
#include "files.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

// Only a regular file at the name takes the lines: a link there, or a FIFO,
// a device or a folder, is a log that cannot be opened.
void log(const char *format, ...) {
  int fd = open_own_regular("log.txt", O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return;
  FILE *f = fdopen(fd, "a");
  if (!f) {
    close(fd);
    return;
  }
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}
