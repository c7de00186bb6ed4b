// The log file: one line appended per call, the file closed after each.
#include "game.h"

#include <stdarg.h>
#include <stdio.h>

void log(const char *format, ...) {
  FILE *f = fopen("log.txt", "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}
