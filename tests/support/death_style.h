// How a death test's child is made: the test program started afresh, but
// under the ARM emulator, where an ARM program cannot start another, a fork.
#ifndef QM_DEATH_STYLE_H
#define QM_DEATH_STYLE_H

#include <gtest/gtest.h>

inline void use_fresh_death_test_child() {
#ifdef QM_UNDER_EMULATOR
  GTEST_FLAG_SET(death_test_style, "fast");
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
}

#endif
