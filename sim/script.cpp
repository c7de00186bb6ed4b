// The input script: one command a line, '#' starts a comment, times in
// milliseconds since power-on:
//   AT press BUTTON...     AT release BUTTON...    AT tap BUTTON MS
//   AT stick DIR           AT shot FILE.png        AT exit CODE
// Buttons: B X Y A R L Select Start VolDown VolUp Click. Directions: centre
// up down left right up-left up-right down-left down-right.
// A script is a regular file of at most 4 MiB.
#include "gp2x_sim.h"
#include "sim_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace gp2x_sim {
namespace {

const char *const button_names[GP2X_SIM_BUTTONS] = {
    "B", "X", "Y", "A", "R", "L", "Select", "Start", "VolDown", "VolUp", "Click",
};

const struct {
  const char *name;
  int dir;
} dir_names[] = {
    {"centre", GP2X_SIM_CENTRE},        {"up", GP2X_SIM_UP},
    {"down", GP2X_SIM_DOWN},            {"left", GP2X_SIM_LEFT},
    {"right", GP2X_SIM_RIGHT},          {"up-left", GP2X_SIM_UP_LEFT},
    {"up-right", GP2X_SIM_UP_RIGHT},    {"down-left", GP2X_SIM_DOWN_LEFT},
    {"down-right", GP2X_SIM_DOWN_RIGHT},
};

int button_of(const std::string &w) {
  for (int b = 0; b < GP2X_SIM_BUTTONS; ++b)
    if (w == button_names[b]) return b;
  return -1;
}

// A decimal count up to max, digits only.
bool number_of(const std::string &w, int64_t max, int64_t *out) {
  if (w.empty() || w.size() > 12) return false;
  int64_t v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

const long MAX_SCRIPT_BYTES = 4L << 20;

// The whole text, read without waiting: a FIFO or a device is refused
// unread, and so is a file beyond the size.
bool read_script(const char *path, std::string *text, std::string *msg) {
  auto refuse = [&](const std::string &why) {
    *msg = std::string(path) + ": cannot read script: " + why;
    return false;
  };
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return refuse(std::strerror(errno));
  std::string why;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) why = "not a regular file";
  else if (st.st_size > MAX_SCRIPT_BYTES) why = "larger than 4 MiB";
  char buf[16384];
  while (why.empty()) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    if (static_cast<long>(text->size()) + n > MAX_SCRIPT_BYTES) why = "larger than 4 MiB";
    else text->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return why.empty() || refuse(why);
}

}  // namespace

bool parse_script(const char *path, std::vector<Command> *out, std::string *msg) {
  out->clear();
  std::string all;
  if (!read_script(path, &all, msg)) return false;
  std::istringstream in(all);
  std::string text;
  int line_no = 0;
  auto fail = [&](const char *what, const std::string &word) {
    *msg = std::string(path) + ":" + std::to_string(line_no) + ": " + what + " '" + word + "'";
    return false;
  };
  while (std::getline(in, text)) {
    ++line_no;
    size_t hash = text.find('#');
    if (hash != std::string::npos) text.erase(hash);
    std::istringstream words(text);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;

    Command c{};
    if (!number_of(w[0], 1000000000000LL, &c.at_ms)) return fail("bad time", w[0]);
    if (w.size() < 2) return fail("missing command after", w[0]);
    const std::string &cmd = w[1];
    size_t want;  // words the command takes; 0 = one or more
    if (cmd == "press" || cmd == "release") {
      c.kind = cmd == "press" ? Command::PRESS : Command::RELEASE;
      want = 0;
    } else if (cmd == "stick") {
      c.kind = Command::STICK;
      want = 1;
    } else if (cmd == "shot") {
      c.kind = Command::SHOT;
      want = 1;
    } else if (cmd == "tap") {
      c.kind = Command::TAP;
      want = 2;
    } else if (cmd == "exit") {
      c.kind = Command::EXIT;
      want = 1;
    } else {
      return fail("unknown command", cmd);
    }
    if (w.size() < 3 || (want && w.size() < 2 + want)) return fail("missing argument after", w.back());
    if (want && w.size() > 2 + want) return fail("unexpected", w[2 + want]);

    switch (c.kind) {
      case Command::PRESS:
      case Command::RELEASE:
        for (size_t i = 2; i < w.size(); ++i) {
          int b = button_of(w[i]);
          if (b < 0) return fail("unknown button", w[i]);
          c.buttons |= 1u << b;
        }
        break;
      case Command::TAP: {
        int b = button_of(w[2]);
        if (b < 0) return fail("unknown button", w[2]);
        c.buttons = 1u << b;
        if (!number_of(w[3], 1000000000000LL, &c.ms)) return fail("bad number", w[3]);
        break;
      }
      case Command::STICK: {
        c.dir = -1;
        for (const auto &d : dir_names)
          if (w[2] == d.name) c.dir = d.dir;
        if (c.dir < 0) return fail("unknown direction", w[2]);
        break;
      }
      case Command::SHOT:
        c.file = w[2];
        break;
      case Command::EXIT: {
        int64_t code;
        if (!number_of(w[2], 255, &code)) return fail("bad number", w[2]);
        c.code = static_cast<int>(code);
        break;
      }
    }
    out->push_back(c);
  }
  std::stable_sort(out->begin(), out->end(),
                   [](const Command &a, const Command &b) { return a.at_ms < b.at_ms; });
  return true;
}

}  // namespace gp2x_sim

extern "C" int gp2x_sim_check_script(const char *path, char *msg, size_t msg_size) {
  std::vector<gp2x_sim::Command> cmds;
  std::string why;
  if (gp2x_sim::parse_script(path, &cmds, &why)) return 0;
  if (msg && msg_size) {
    std::strncpy(msg, why.c_str(), msg_size - 1);
    msg[msg_size - 1] = '\0';
  }
  return -1;
}
