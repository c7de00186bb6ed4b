// The threads library on the handheld's kernel (run in the checks' guest):
// which path its threads took, and what the game's threads rely on.
//
//   threads_check           the checks, one "ok NAME" or "FAILED NAME: ..."
//                           line each, after a "path:" line; exit 0 when
//                           all held
//   threads_check exit-running      exit() with eight threads running and
//                                   a line still in stdout's buffer
//   threads_check exit-from-thread  exit(3) from a thread, the same line
//   threads_check exec      starts threads, then execs the menu program
//   threads_check exec-missing  the same with a program that is not there
//   threads_check exec-bare the same through the bare system call
#include <pthread.h>
#include <signal.h>
#include <asm/unistd.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Set by the C library when it had to run its threads as one thread group.
extern "C" int __pthread_thread_groups;

namespace {

const char *const MENU = "/usr/gp2x/gp2xmenu";

long now_ms() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}

timespec in_ms(long ms) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  long us = tv.tv_usec + ms * 1000;
  return timespec{tv.tv_sec + us / 1000000, (us % 1000000) * 1000};
}

// Threads that wait on a condition until told to stop.
struct Sleepers {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t c = PTHREAD_COND_INITIALIZER;
  bool stop = false;
  std::vector<pthread_t> ids;

  static void *body(void *arg) {
    auto *s = static_cast<Sleepers *>(arg);
    pthread_mutex_lock(&s->m);
    while (!s->stop) pthread_cond_wait(&s->c, &s->m);
    pthread_mutex_unlock(&s->m);
    return nullptr;
  }
  void start(int n) {
    for (int i = 0; i < n; ++i) {
      pthread_t t;
      pthread_create(&t, nullptr, body, this);
      ids.push_back(t);
    }
  }
  void finish() {
    pthread_mutex_lock(&m);
    stop = true;
    pthread_cond_broadcast(&c);
    pthread_mutex_unlock(&m);
    for (pthread_t t : ids) pthread_join(t, nullptr);
  }
};

// Each thread its own process (the stock path): its pid, its parent.
std::string path_line(bool *stock) {
  struct Seen {
    pid_t pid, parent;
  };
  const int n = 3;
  Seen seen[n];
  std::vector<std::thread> ts;
  for (int i = 0; i < n; ++i)
    ts.emplace_back([&seen, i] { seen[i] = {getpid(), getppid()}; });
  for (auto &t : ts) t.join();
  pid_t main_pid = getpid();
  bool own = true;
  std::string pids;
  for (int i = 0; i < n; ++i) {
    own = own && seen[i].pid != main_pid && seen[i].parent == seen[0].parent &&
          seen[i].parent != main_pid;
    for (int k = 0; k < i; ++k) own = own && seen[k].pid != seen[i].pid;
    pids += " " + std::to_string(seen[i].pid);
  }
  *stock = own && __pthread_thread_groups == 0;
  char line[200];
  std::snprintf(line, sizeof line,
                "path: %s (main pid %d; threads' pids%s, all children of %d; thread groups %d)",
                *stock ? "stock" : "thread group", (int)main_pid, pids.c_str(),
                (int)seen[0].parent, __pthread_thread_groups);
  return line;
}

// Two threads hand a counter back and forth under a mutex and condition.
std::string ping_pong() {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t c = PTHREAD_COND_INITIALIZER;
  int turn = 0, rounds = 500;
  auto player = [&](int me) {
    for (int i = 0; i < rounds; ++i) {
      pthread_mutex_lock(&m);
      while (turn % 2 != me) pthread_cond_wait(&c, &m);
      ++turn;
      pthread_cond_signal(&c);
      pthread_mutex_unlock(&m);
    }
  };
  std::thread a(player, 0), b(player, 1);
  a.join();
  b.join();
  return turn == 2 * rounds ? "" : "turns " + std::to_string(turn);
}

// A broadcast wakes every waiter.
std::string broadcast() {
  Sleepers s;
  s.start(6);
  s.finish();  // joins: hangs (and the guest's limit says so) when one stays asleep
  return "";
}

// A timed wait times out no earlier than asked; a signalled one does not.
std::string timed_waits() {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t c = PTHREAD_COND_INITIALIZER;
  pthread_mutex_lock(&m);
  long t0 = now_ms();
  timespec until = in_ms(60);
  int r = pthread_cond_timedwait(&c, &m, &until);
  long waited = now_ms() - t0;
  pthread_mutex_unlock(&m);
  if (r != ETIMEDOUT) return "timed wait gave " + std::to_string(r);
  if (waited < 55) return "timed out after " + std::to_string(waited) + " ms of 60";

  bool flag = false;
  std::thread waker([&] {
    usleep(20000);
    pthread_mutex_lock(&m);
    flag = true;
    pthread_cond_signal(&c);
    pthread_mutex_unlock(&m);
  });
  pthread_mutex_lock(&m);
  until = in_ms(5000);
  r = 0;
  while (!flag && r == 0) r = pthread_cond_timedwait(&c, &m, &until);
  pthread_mutex_unlock(&m);
  waker.join();
  return r == 0 && flag ? "" : "signalled wait gave " + std::to_string(r);
}

// pthread_kill reaches the one thread it names; sigwait takes a signal.
volatile sig_atomic_t usr1_hits;
pthread_t usr1_on;
void on_usr1(int) {
  usr1_on = pthread_self();
  ++usr1_hits;
}

std::string signal_one_thread() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_usr1;
  sigaction(SIGUSR1, &sa, nullptr);
  std::atomic<bool> stop{false};
  std::thread others[2] = {std::thread([&] { while (!stop) usleep(1000); }),
                           std::thread([&] { while (!stop) usleep(1000); })};
  pthread_t target = others[1].native_handle();
  pthread_kill(target, SIGUSR1);
  for (int i = 0; i < 500 && usr1_hits == 0; ++i) usleep(1000);
  stop = true;
  for (auto &t : others) t.join();
  if (usr1_hits != 1) return "the handler ran " + std::to_string(usr1_hits) + " times";
  if (!pthread_equal(usr1_on, target)) return "the handler ran on another thread";

  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &usr2, nullptr);  // threads started now inherit it
  int got = 0;
  std::thread waiter([&] { sigwait(&usr2, &got); });
  usleep(20000);
  pthread_kill(waiter.native_handle(), SIGUSR2);
  waiter.join();
  pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);
  return got == SIGUSR2 ? "" : "sigwait gave " + std::to_string(got);
}

// std::atomic increments from several threads add up.
std::string atomics() {
  std::atomic<int> count{0};
  std::atomic<long long> wide{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        count.fetch_add(1);
        wide += 3;
        count--;
        ++count;
      }
    });
  for (auto &t : ts) t.join();
  if (count != 80000 || wide != 240000)
    return "count " + std::to_string(count.load()) + " wide " + std::to_string(wide.load());
  return "";
}

// An exception thrown and caught inside a thread.
std::string exception_in_thread() {
  std::string caught;
  std::thread t([&] {
    try {
      throw std::runtime_error("inside");
    } catch (const std::exception &e) {
      caught = e.what();
    }
  });
  t.join();
  return caught == "inside" ? "" : "caught '" + caught + "'";
}

// execve as the bare system call of the old ABI (the swi holds its number),
// around the C library.
void exec_bare(const char *path) {
  static char *args[2];
  args[0] = const_cast<char *>(path);
  register const char *r0 asm("r0") = path;
  register char **r1 asm("r1") = args;
  register char **r2 asm("r2") = environ;
  asm volatile("swi %3" : "+r"(r0) : "r"(r1), "r"(r2), "i"(__NR_execve) : "memory");
}

int run_checks() {
  bool stock = false;
  std::puts(path_line(&stock).c_str());
  struct Check {
    const char *name;
    std::function<std::string()> run;
  };
  const Check checks[] = {{"ping-pong", ping_pong},
                          {"broadcast", broadcast},
                          {"timed-waits", timed_waits},
                          {"signal-one-thread", signal_one_thread},
                          {"atomics", atomics},
                          {"exception-in-thread", exception_in_thread}};
  int failed = stock ? 0 : 1;
  for (const Check &c : checks) {
    std::string why = c.run();
    if (why.empty())
      std::printf("ok %s\n", c.name);
    else
      std::printf("FAILED %s: %s\n", c.name, why.c_str());
    std::fflush(stdout);
    failed += !why.empty();
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode.empty()) return run_checks();
  static Sleepers s;  // still running at the exit or the exec
  s.start(mode == "exit-running" ? 8 : 2);
  // stdout is a pipe: the line stays in the buffer until exit() flushes it.
  std::printf("pending line");
  if (mode == "exit-running") std::exit(0);
  if (mode == "exit-from-thread") {
    std::thread([] { std::exit(3); }).detach();
    for (;;) pause();
  }
  std::fflush(stdout);
  if (mode == "exec") execl(MENU, MENU, (char *)nullptr);
  if (mode == "exec-missing") {
    // A failed exec leaves the threads as they were.
    execl("/no/such/program", "/no/such/program", (char *)nullptr);
    s.finish();
    std::printf(" and the threads joined");
    return 0;
  }
  if (mode == "exec-bare") exec_bare(MENU);
  return 127;
}
