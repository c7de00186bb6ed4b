// GP2X_SIM_TIME=SECONDS makes the C library's time() answer that fixed
// epoch value, so that runs seeded from the clock repeat exactly. Without
// it time() answers the real clock.
#include "sim_internal.h"

#include <time.h>

#include <cstdlib>

namespace gp2x_sim {

bool fixed_time(const char *text, time_t *out) {
  if (!text || !*text) return false;
  long long v = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9' || p - text >= 18) return false;
    v = v * 10 + (*p - '0');
  }
  *out = static_cast<time_t>(v);
  return true;
}

}  // namespace gp2x_sim

extern "C" time_t time(time_t *t) noexcept {
  time_t now;
  if (!gp2x_sim::fixed_time(std::getenv("GP2X_SIM_TIME"), &now)) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    now = ts.tv_sec;
  }
  if (t) *t = now;
  return now;
}
