// Allegro without a system, with a memory bitmap standing in for the screen
// of a 320x240 graphics mode, so that presenting and palette changes can be
// watched.
#ifndef FAKE_SCREEN_H
#define FAKE_SCREEN_H

#include <allegro.h>
#include <errno.h>
#include <gtest/gtest.h>

inline void fake_set_palette(const RGB *, int, int, int) {}

struct FakeScreen : ::testing::Environment {
  GFX_DRIVER driver{};
  void SetUp() override {
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    set_color_depth(8);
    driver.w = 320;
    driver.h = 240;
    driver.set_palette = fake_set_palette;
    screen = create_bitmap(320, 240);
    gfx_driver = &driver;
  }
};

#endif
