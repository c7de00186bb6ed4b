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
#include "gp2x_sim.h"
#include "sim_internal.h"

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

unsigned long reads_to_hold(int source, int slot) {
  return source == SRC_KEYS && slot == STICK ? 1 : 2;
}

void resolve_locked() {
  const int64_t now = ns_since_power_on();
  for (int s = 0; s < SOURCES; ++s) {
    for (int k = 0; k < SLOTS; ++k) {
      std::deque<Change> &q = queue[s][k];
      while (!q.empty() && q.front().at_ns <= now &&
             (!changed[s][k] || m_reads - applied_at[s][k] >= reads_to_hold(s, k))) {
        int v = q.front().value;
        q.pop_front();
        bool differs = k == STICK ? stick[s] != v : held[s][k] != (v != 0);
        if (!differs) continue;
        if (k == STICK)
          stick[s] = v;
        else
          held[s][k] = v != 0;
        changed[s][k] = true;
        applied_at[s][k] = m_reads;
      }
    }
  }
}

}  // namespace

uint16_t pin_level(int port) {
  std::lock_guard<std::mutex> lock(in_mu);
  resolve_locked();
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
  resolve_locked();
}

void queue_stick(Source s, int dir, int64_t at_ns) {
  if (dir < GP2X_SIM_CENTRE || dir > GP2X_SIM_UP_RIGHT) return;
  std::lock_guard<std::mutex> lock(in_mu);
  queue[s][STICK].push_back({at_ns, dir});
  resolve_locked();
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
