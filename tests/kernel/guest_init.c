/* /init of the checks' guest: a Linux kernel speaking the old ARM ABI,
 * booted under qemu-system-arm with the initramfs that guest.py makes.
 *
 * It mounts proc, devtmpfs and sysfs, then runs the jobs of /job/list one
 * after the other, each by fork and exec in a session of its own, with
 * its standard output (and error, when asked) on a pipe, and reports on
 * the console, every line starting "@qm ":
 *
 *   @qm begin NAME          a job starts
 *   @qm out BASE64          its output
 *   @qm status N | signal N | timeout
 *   @qm left PID COMM STATE a process still alive after it ended
 *   @qm file PATH SIZE      a file it left (under its dump folder, and the
 *   @qm data BASE64         menu's report), then the file's bytes
 *   @qm end NAME
 *   @qm done                all jobs ran
 *
 * then restarts the machine (qemu ends under -no-reboot).
 *
 * /job/list holds blocks of lines: "job NAME", "cwd DIR", "env K=V",
 * "arg A" (the first is the program), "limit SECONDS", "stderr" (error on
 * the pipe too; otherwise /dev/null), "dump DIR", then "end".
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_ITEMS 64
#define MENU_REPORT "/menu.txt"

struct job {
  char name[64];
  char cwd[256];
  char dump[256];
  char *env[MAX_ITEMS + 1];
  char *argv[MAX_ITEMS + 1];
  int nenv, nargs, limit, with_stderr;
};

static void put(const char *s) {
  size_t n = strlen(s);
  while (n > 0) {
    ssize_t w = write(1, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s += w;
    n -= (size_t)w;
  }
}

static void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *fmt, ...) {
  char line[600];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  put("@qm ");
  put(line);
  put("\n");
}

/* Bytes as "@qm TAG BASE64" lines of at most 57 bytes each. */
static void put_base64(const char *tag, const unsigned char *p, size_t n) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char line[100];
  while (n > 0) {
    size_t take = n < 57 ? n : 57, i;
    char *o = line;
    o += sprintf(o, "@qm %s ", tag);
    for (i = 0; i < take; i += 3) {
      unsigned v = (unsigned)p[i] << 16;
      if (i + 1 < take) v |= (unsigned)p[i + 1] << 8;
      if (i + 2 < take) v |= p[i + 2];
      *o++ = abc[v >> 18 & 63];
      *o++ = abc[v >> 12 & 63];
      *o++ = i + 1 < take ? abc[v >> 6 & 63] : '=';
      *o++ = i + 2 < take ? abc[v & 63] : '=';
    }
    *o++ = '\n';
    *o = 0;
    put(line);
    p += take;
    n -= take;
  }
}

static void dump_file(const char *path) {
  struct stat st;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    unsigned char buf[57 * 64];
    ssize_t n;
    say("file %s %ld", path, (long)st.st_size);
    while ((n = read(fd, buf, sizeof buf)) > 0) put_base64("data", buf, (size_t)n);
  }
  close(fd);
}

static void dump_tree(const char *dir) {
  DIR *d = opendir(dir);
  struct dirent *e;
  if (!d) return;
  while ((e = readdir(d)) != NULL) {
    char path[512];
    struct stat st;
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    if (lstat(path, &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      dump_tree(path);
    else if (S_ISREG(st.st_mode))
      dump_file(path);
  }
  closedir(d);
}

/* Reaps whatever has ended (orphans come to init); the job's own pid's
 * status goes to *status when it is among them. */
static int reap(pid_t job, int *status) {
  int got = 0, st;
  pid_t p;
  while ((p = waitpid(-1, &st, WNOHANG | __WALL)) > 0) {
    if (p == job) {
      *status = st;
      got = 1;
    }
  }
  return got;
}

/* The processes alive besides this one, as "left" lines when asked; their
 * number. */
static int list_alive(int print) {
  DIR *d = opendir("/proc");
  struct dirent *e;
  int n = 0;
  if (!d) return 0;
  while ((e = readdir(d)) != NULL) {
    char path[64], buf[256], *open_paren, *close_paren;
    int fd;
    ssize_t len;
    long pid = strtol(e->d_name, NULL, 10);
    if (pid <= 1) continue;
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    len = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (len <= 0) continue;
    buf[len] = 0;
    open_paren = strchr(buf, '(');
    close_paren = strrchr(buf, ')');
    if (!open_paren || !close_paren || close_paren[1] == 0) continue;
    *close_paren = 0;
    /* Kernel threads have no memory of their own: not ours. */
    snprintf(path, sizeof path, "/proc/%ld/cmdline", pid);
    fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    len = read(fd, path, 1);
    close(fd);
    if (len <= 0) continue;
    if (print) say("left %ld %s %c", pid, open_paren + 1, close_paren[2]);
    ++n;
  }
  closedir(d);
  return n;
}

static long now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}

static void run_job(struct job *j) {
  int out[2], status = 0, ended = 0, open_pipe = 1;
  long deadline;
  pid_t pid;

  say("begin %s", j->name);
  unlink(MENU_REPORT);
  if (pipe(out) != 0) {
    say("status 127");
    say("end %s", j->name);
    return;
  }
  pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    setsid();
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(j->with_stderr ? out[1] : null, 2);
    if (null > 2) close(null);
    close(out[0]);
    close(out[1]);
    if (j->cwd[0] && chdir(j->cwd) != 0) _exit(126);
    execve(j->argv[0], j->argv, j->env);
    _exit(127);
  }
  close(out[1]);
  deadline = now_ms() + j->limit * 1000L;
  while (!ended) {
    struct pollfd pf = {out[0], POLLIN, 0};
    long left = deadline - now_ms();
    if (left <= 0) break;
    if (open_pipe) {
      int r = poll(&pf, 1, left < 100 ? (int)left : 100);
      if (r > 0) {
        unsigned char buf[57 * 16];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0)
          put_base64("out", buf, (size_t)n);
        else if (n == 0 || errno != EINTR)
          open_pipe = 0;
      }
    } else {
      struct timespec pause = {0, 20000000};
      nanosleep(&pause, NULL);
    }
    ended = reap(pid, &status);
  }
  if (!ended) {
    say("timeout");
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  } else if (WIFEXITED(status)) {
    say("status %d", WEXITSTATUS(status));
  } else {
    say("signal %d", WTERMSIG(status));
  }
  close(out[0]);
  /* What outlives the job gets three seconds to end (the threads' manager
   * looks for its parent every two). */
  for (deadline = now_ms() + 3000; now_ms() < deadline;) {
    struct timespec pause = {0, 50000000};
    int dummy;
    reap(-1, &dummy);
    if (list_alive(0) == 0) break;
    nanosleep(&pause, NULL);
  }
  list_alive(1);
  if (j->dump[0]) dump_tree(j->dump);
  dump_file(MENU_REPORT);
  say("end %s", j->name);
}

static void strip(char *s) {
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = 0;
}

int main(void) {
  FILE *list;
  char line[1024];
  struct job j;

  mount("proc", "/proc", "proc", 0, NULL);
  mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
  mount("sysfs", "/sys", "sysfs", 0, NULL);
  mount("tmpfs", "/tmp", "tmpfs", 0, NULL);
  say("init");

  list = fopen("/job/list", "r");
  if (list)
    fcntl(fileno(list), F_SETFD, FD_CLOEXEC);  /* not the jobs' */
  else
    say("no job list");
  memset(&j, 0, sizeof j);
  while (list && fgets(line, sizeof line, list)) {
    char *arg = strchr(line, ' ');
    strip(line);
    if (arg) *arg++ = 0; else arg = line + strlen(line);
    if (!strcmp(line, "job")) {
      memset(&j, 0, sizeof j);
      j.limit = 60;
      snprintf(j.name, sizeof j.name, "%s", arg);
    } else if (!strcmp(line, "cwd")) {
      snprintf(j.cwd, sizeof j.cwd, "%s", arg);
    } else if (!strcmp(line, "dump")) {
      snprintf(j.dump, sizeof j.dump, "%s", arg);
    } else if (!strcmp(line, "env") && j.nenv < MAX_ITEMS) {
      j.env[j.nenv++] = strdup(arg);
    } else if (!strcmp(line, "arg") && j.nargs < MAX_ITEMS) {
      j.argv[j.nargs++] = strdup(arg);
    } else if (!strcmp(line, "limit")) {
      j.limit = atoi(arg);
    } else if (!strcmp(line, "stderr")) {
      j.with_stderr = 1;
    } else if (!strcmp(line, "end") && j.nargs > 0) {
      run_job(&j);
    }
  }
  say("done");
  sync();
  /* A restart, which ends qemu under -no-reboot. */
  reboot(RB_AUTOBOOT);
  for (;;) pause();
}
