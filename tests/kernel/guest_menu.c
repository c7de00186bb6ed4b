/* The stand-in for the handheld's menu program, /usr/gp2x/gp2xmenu in the
 * checks' guest. It writes what it inherited from the program that
 * started it to /menu.txt and exits 0, printing nothing:
 *
 *   cwd DIR              its current folder
 *   fd N TARGET          each open descriptor
 *   proc PID COMM RSS_KB each other process alive (init and the kernel's
 *                        threads aside)
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The first line of FILE, cut at the newline; empty when unreadable. */
static void read_first(const char *file, char *buf, size_t size) {
  int fd = open(file, O_RDONLY);
  ssize_t n = fd < 0 ? -1 : read(fd, buf, size - 1);
  if (fd >= 0) close(fd);
  buf[n > 0 ? n : 0] = 0;
  buf[strcspn(buf, "\n")] = 0;
}

int main(void) {
  FILE *out = fopen("/menu.txt.tmp", "w");
  char path[128], target[256];
  DIR *d;
  struct dirent *e;
  int self = (int)getpid();

  if (!out) return 1;
  if (getcwd(target, sizeof target)) fprintf(out, "cwd %s\n", target);
  /* The descriptors first, before opendir adds one of its own. */
  for (int fd = 0; fd < 1024; ++fd) {
    ssize_t n;
    if (fcntl(fd, F_GETFD) < 0 || fd == fileno(out)) continue;
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    n = readlink(path, target, sizeof target - 1);
    target[n > 0 ? n : 0] = 0;
    fprintf(out, "fd %d %s\n", fd, target);
  }
  d = opendir("/proc");
  while (d && (e = readdir(d)) != NULL) {
    int pid = atoi(e->d_name);
    char stat[256], status[2048], *name, *end, *rss;
    if (pid <= 1 || pid == self) continue;
    snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    read_first(path, stat, sizeof stat);
    if (!stat[0]) continue;  /* a kernel thread */
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    read_first(path, stat, sizeof stat);
    name = strchr(stat, '(');
    end = strrchr(stat, ')');
    if (!name || !end) continue;
    *end = 0;
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    {
      int fd = open(path, O_RDONLY);
      ssize_t n = fd < 0 ? -1 : read(fd, status, sizeof status - 1);
      if (fd >= 0) close(fd);
      status[n > 0 ? n : 0] = 0;
    }
    rss = strstr(status, "VmRSS:");
    fprintf(out, "proc %d %s %ld\n", pid, name + 1, rss ? strtol(rss + 6, NULL, 10) : 0L);
  }
  if (d) closedir(d);
  fclose(out);
  return rename("/menu.txt.tmp", "/menu.txt") == 0 ? 0 : 1;
}
