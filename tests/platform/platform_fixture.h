// What the driver tests share: the library installed on the simulated
// console, and the console's counters around a step.
#ifndef PLATFORM_FIXTURE_H
#define PLATFORM_FIXTURE_H

#include <errno.h>
#include <stdlib.h>

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <gtest/gtest.h>

#include "gp2x.h"
#include "gp2x_sim.h"

// Descriptors and mappings the console holds, to compare before and after.
struct sim_holdings {
  int descriptors;
  int mappings;
  static sim_holdings now() { return { gp2x_sim_open_descriptors(), gp2x_sim_live_mappings() }; }
  bool operator==(const sim_holdings &o) const {
    return descriptors == o.descriptors && mappings == o.mappings;
  }
};

inline std::ostream &operator<<(std::ostream &os, const sim_holdings &h) {
  return os << "{descriptors " << h.descriptors << ", mappings " << h.mappings << "}";
}

inline int install_library() { return allegro_init(); }

// A test with the library installed for its whole length. The drivers
// never store to the blitter while it is busy, nor reach a register at an
// address off its size's alignment.
class installed : public ::testing::Test {
protected:
  void SetUp() override {
    gp2x_sim_reset();
    ASSERT_EQ(install_library(), 0) << allegro_error;
  }
  void TearDown() override {
    allegro_exit();
    EXPECT_EQ(gp2x_sim_blit_busy_writes(), 0u) << "blitter registers written while busy";
    EXPECT_EQ(gp2x_sim_unaligned_accesses(), 0u) << "unaligned register accesses";
  }
};

#endif
