// Shared by the console's tests: a console back at power-on state, and
// small views of video memory as rows of hex bytes.
#ifndef SIM_FIXTURE_H
#define SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gp2x_io.h"
#include "gp2x_sim.h"

class Console : public ::testing::Test {
 protected:
  void SetUp() override { gp2x_sim_reset(); }
  void TearDown() override { gp2x_sim_reset(); }
};

// Bytes of video memory at phys: "00 1f ..." (rows of `width` bytes).
inline std::string vram_row(uint32_t phys, int width) {
  const unsigned char *p = static_cast<const unsigned char *>(gp2x_sim_phys(phys, width));
  std::string s;
  char hex[4];
  for (int i = 0; i < width; ++i) {
    std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", p[i]);
    s += hex;
  }
  return s;
}

inline void set_vram_row(uint32_t phys, const std::string &hex_bytes) {
  unsigned char *p = static_cast<unsigned char *>(gp2x_sim_phys(phys, 1));
  std::istringstream in(hex_bytes);
  unsigned v;
  while (in >> std::hex >> v) *p++ = static_cast<unsigned char>(v);
}

#endif
