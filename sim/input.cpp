// The controls: eleven buttons on ports C and D and the stick's eight lines
// on port M, each pin reading 0 while held. Three sources hold them: the
// test interface, the host keys and the input script; a pin is low while
// any source holds it. The keys' and the script's changes are latched so
// that a loaded machine cannot miss a tap: a change is applied no earlier
// than its time and only once the state before it has been read through
// port M often enough (every joystick poll reads port M once, then the
// buttons). The script's changes wait for two reads: a stick change is
// seen by two polls, a button's by one. The keys' are seen by one poll
// each: a stick change waits for one read, a button's for two.
//
// The script's changes are queued all at once at power-on and applied a
// time at a time: the first change of each button and of the stick at one
// time together, once each of them may be (at the start of a poll, a read
// of port M, when the stick's is among them), and none of a later time
// while one of an earlier time still waits. So a game that polls late still
// sees the script's presses and moves in its order and together as
// written: never a stick move and a later press in one poll, nor a move
// without the press written beside it.
#include "gp2x_sim.h"
#include "sim_internal.h"

#include <algorithm>
#include <cstdint>
#include <deque>

namespace gp2x_sim {
namespace {

struct Pin {
  int port;  // 2 = C, 3 = D
  int bit;
};
const Pin button_pins[GP2X_SIM_BUTTONS] = {
    {2, 13}, {2, 14}, {2, 15}, {2, 12}, {2, 11}, {2, 10}, {2, 9}, {2, 8},
    {3, 6},  {3, 7},  {3, 11},
};

constexpr int STICK = GP2X_SIM_BUTTONS;  // latch slot of the stick
constexpr int SLOTS = GP2X_SIM_BUTTONS + 1;

struct Change {
  int64_t at_ns;
  int value;  // held (0/1) for a button, a direction for the stick
};

std::mutex in_mu;
bool held[SOURCES][GP2X_SIM_BUTTONS];
int stick[SOURCES];
unsigned long m_reads;
// The latch, per source (the test interface's is never used).
std::deque<Change> queue[SOURCES][SLOTS];
unsigned long applied_at[SOURCES][SLOTS];  // port M reads when the slot last changed
bool changed[SOURCES][SLOTS];              // never changed: nothing to latch
int64_t script_started = -1;               // the script's time now being applied

unsigned long reads_to_hold(int source, int slot) {
  return source == SRC_KEYS && slot == STICK ? 1 : 2;
}

// Whether the state before the next change of slot k of source s has been
// read often enough.
bool may_apply(int s, int k) { return !changed[s][k] || m_reads - applied_at[s][k] >= reads_to_hold(s, k); }

// Applies the first change waiting in slot k of source s when it is due and
// may be applied; false when it waits.
bool apply_first(int s, int k, int64_t now) {
  std::deque<Change> &q = queue[s][k];
  if (q.empty() || q.front().at_ns > now || !may_apply(s, k)) return false;
  const int v = q.front().value;
  q.pop_front();
  const bool differs = k == STICK ? stick[s] != v : held[s][k] != (v != 0);
  if (!differs) return true;
  if (k == STICK)
    stick[s] = v;
  else
    held[s][k] = v != 0;
  changed[s][k] = true;
  applied_at[s][k] = m_reads;
  return true;
}

// Settles the changes due; poll_start: a read of port M, with which every
// joystick poll starts.
void resolve_locked(bool poll_start) {
  const int64_t now = ns_since_power_on();
  for (int k = 0; k < SLOTS; ++k)
    while (apply_first(SRC_KEYS, k, now)) {
    }
  // The script's, a time at a time: the first change of each button and of
  // the stick at the earliest time still queued are applied together once
  // each of them may be (with the stick's, at the start of a poll); the
  // rest of that time's follow in their own order, and the next time's
  // wait until none of them is left.
  for (;;) {
    int64_t first = INT64_MAX;
    for (const std::deque<Change> &q : queue[SRC_SCRIPT])
      if (!q.empty()) first = std::min(first, q.front().at_ns);
    if (first > now) return;
    auto at_first = [first](int k) {
      const std::deque<Change> &q = queue[SRC_SCRIPT][k];
      return !q.empty() && q.front().at_ns == first;
    };
    if (first != script_started) {
      if (at_first(STICK) && !poll_start) return;
      for (int k = 0; k < SLOTS; ++k)
        if (at_first(k) && !may_apply(SRC_SCRIPT, k)) return;
      for (int k = 0; k < SLOTS; ++k)
        if (at_first(k)) apply_first(SRC_SCRIPT, k, now);
      script_started = first;
      continue;
    }
    bool applied = false;
    for (int k = 0; k < SLOTS; ++k)
      while (at_first(k) && apply_first(SRC_SCRIPT, k, now)) applied = true;
    if (!applied) return;
  }
}

}  // namespace

uint16_t pin_level(int port) {
  std::lock_guard<std::mutex> lock(in_mu);
  resolve_locked(port == 12);
  uint16_t v = 0xFFFF;
  if (port == 12) {
    for (int s = 0; s < SOURCES; ++s)
      if (stick[s] > 0) v = static_cast<uint16_t>(v & ~(1u << (stick[s] - 1)));
    ++m_reads;  // a read that saw the current state
    return v;
  }
  for (int b = 0; b < GP2X_SIM_BUTTONS; ++b) {
    if (button_pins[b].port != port) continue;
    for (int s = 0; s < SOURCES; ++s)
      if (held[s][b]) v = static_cast<uint16_t>(v & ~(1u << button_pins[b].bit));
  }
  return v;
}

void reset_inputs() {
  std::lock_guard<std::mutex> lock(in_mu);
  for (int s = 0; s < SOURCES; ++s) {
    for (bool &h : held[s]) h = false;
    stick[s] = GP2X_SIM_CENTRE;
  }
  m_reads = 0;
  script_started = -1;
  for (int s = 0; s < SOURCES; ++s) {
    for (int k = 0; k < SLOTS; ++k) {
      queue[s][k].clear();
      applied_at[s][k] = 0;
      changed[s][k] = false;
    }
  }
}

void input_set_button(Source s, int button, bool h) {
  if (button < 0 || button >= GP2X_SIM_BUTTONS) return;
  std::lock_guard<std::mutex> lock(in_mu);
  held[s][button] = h;
}

void input_set_stick(Source s, int dir) {
  if (dir < GP2X_SIM_CENTRE || dir > GP2X_SIM_UP_RIGHT) return;
  std::lock_guard<std::mutex> lock(in_mu);
  stick[s] = dir;
}

void queue_button(Source s, int button, bool h, int64_t at_ns) {
  if (button < 0 || button >= GP2X_SIM_BUTTONS) return;
  std::lock_guard<std::mutex> lock(in_mu);
  queue[s][button].push_back({at_ns, h ? 1 : 0});
  resolve_locked(false);
}

void queue_stick(Source s, int dir, int64_t at_ns) {
  if (dir < GP2X_SIM_CENTRE || dir > GP2X_SIM_UP_RIGHT) return;
  std::lock_guard<std::mutex> lock(in_mu);
  queue[s][STICK].push_back({at_ns, dir});
  resolve_locked(false);
}

void queue_script(const std::vector<Command> &script) {
  struct Queued {
    int64_t at_ns;
    int slot;
    int value;
  };
  std::vector<Queued> changes;
  for (const Command &c : script) {
    const int64_t at = c.at_ms * 1000000;
    if (c.kind == Command::STICK) {
      if (c.dir >= GP2X_SIM_CENTRE && c.dir <= GP2X_SIM_UP_RIGHT) changes.push_back({at, STICK, c.dir});
      continue;
    }
    if (c.kind != Command::PRESS && c.kind != Command::RELEASE && c.kind != Command::TAP) continue;
    for (int b = 0; b < GP2X_SIM_BUTTONS; ++b) {
      if (!(c.buttons & (1u << b))) continue;
      changes.push_back({at, b, c.kind != Command::RELEASE ? 1 : 0});
      if (c.kind == Command::TAP) changes.push_back({at + c.ms * 1000000, b, 0});
    }
  }
  // A tap's release goes among the later commands, by its time.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Queued &a, const Queued &b) { return a.at_ns < b.at_ns; });
  std::lock_guard<std::mutex> lock(in_mu);
  for (const Queued &c : changes) queue[SRC_SCRIPT][c.slot].push_back({c.at_ns, c.value});
}

}  // namespace gp2x_sim

using namespace gp2x_sim;

extern "C" {

void gp2x_sim_set_button(int button, int h) { input_set_button(SRC_DIRECT, button, h != 0); }
void gp2x_sim_set_stick(int dir) { input_set_stick(SRC_DIRECT, dir); }

unsigned long gp2x_sim_port_m_reads(void) {
  std::lock_guard<std::mutex> lock(in_mu);
  return m_reads;
}

}  // extern "C"
