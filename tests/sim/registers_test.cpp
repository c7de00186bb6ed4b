// The I/O block's registers: power-on values, the palette port, the pin
// levels of the controls and the vertical-sync line.
#include "sim_fixture.h"

#include <time.h>

namespace {

uint32_t io(uint32_t off, int bytes = 2) { return gp2x_sim_read(GP2X_IO_PHYS + off, bytes); }
void set_io(uint32_t off, uint32_t v, int bytes = 2) { gp2x_sim_write(GP2X_IO_PHYS + off, v, bytes); }

TEST_F(Console, PowerOnShowsVideoMemoryAt16Bits) {
  EXPECT_EQ(io(0x28DA), 0x04ABu);
  EXPECT_EQ(io(0x290C), 640u);
  EXPECT_EQ(io(0x290E) | io(0x2910) << 16, GP2X_VIDMEM_PHYS);
  EXPECT_EQ(io(0x2912) | io(0x2914) << 16, GP2X_VIDMEM_PHYS);
  // Plain registers keep what is stored, at any width.
  set_io(0x0904, 0x1234);
  EXPECT_EQ(io(0x0904), 0x1234u);
  EXPECT_EQ(io(0x0904, 1), 0x34u);
  EXPECT_EQ(io(0x0905, 1), 0x12u);
}

// One entry as the driver stores it: green and blue, then red.
void set_entry(uint32_t rgb) {
  set_io(0x295A, rgb & 0xFFFF);
  set_io(0x295A, 0xFF00 | rgb >> 16);  // the top byte is not a colour
}

TEST_F(Console, PaletteIndexRestartsThePortAndEachPairOfHalvesTakesOneEntry) {
  set_io(0x2958, 0);
  for (uint32_t i = 0; i < 256; ++i) set_entry(i * 0x010203u);
  EXPECT_EQ(gp2x_sim_palette(0), 0u);
  EXPECT_EQ(gp2x_sim_palette(1), 0x010203u);
  EXPECT_EQ(gp2x_sim_palette(255), (255u * 0x010203u) & 0xFFFFFF);

  // The port wraps after entry 255 and restarts at the index written.
  set_entry(0xAAAAAA);
  EXPECT_EQ(gp2x_sim_palette(0), 0xAAAAAAu);
  set_io(0x2958, 10);
  set_entry(0x102030);
  set_entry(0x405060);
  EXPECT_EQ(gp2x_sim_palette(10), 0x102030u);
  EXPECT_EQ(gp2x_sim_palette(11), 0x405060u);
  EXPECT_EQ(gp2x_sim_palette(1), 0x010203u);

  // A low half alone takes nothing; the index register starts afresh.
  set_io(0x2958, 20);
  set_io(0x295A, 0x7777);
  EXPECT_EQ(gp2x_sim_palette(20), 20u * 0x010203u);
  set_io(0x2958, 20);
  set_entry(0x123456);
  EXPECT_EQ(gp2x_sim_palette(20), 0x123456u);
  EXPECT_EQ(gp2x_sim_palette(21), 21u * 0x010203u);
  EXPECT_EQ(gp2x_sim_unaligned_accesses(), 0u);
}

// On the ARM920T an access off its size's alignment reaches another
// register; the console refuses it and counts it.
TEST_F(Console, RegisterAccessesOffTheirAlignmentAreRefusedAndCounted) {
  set_io(0x0904, 0x1234);
  set_io(0x2958, 5);
  gp2x_sim_write(GP2X_BLIT_PHYS + 0x24, 0xCAFE01, 4);
  const struct {
    uint32_t phys;
    int bytes;
  } off[] = {
      {GP2X_IO_PHYS + 0x0905, 2}, {GP2X_IO_PHYS + 0x0902, 4}, {GP2X_IO_PHYS + 0x295A, 4},
      {GP2X_BLIT_PHYS + 0x26, 4}, {GP2X_BLIT_PHYS + 0x25, 2}, {GP2X_BLIT_PHYS + 0x32, 4},
  };
  unsigned long n = 0;
  for (const auto &o : off) {
    SCOPED_TRACE(std::to_string(o.bytes) + " bytes at " + std::to_string(o.phys & 0xFFFF));
    EXPECT_EQ(gp2x_sim_read(o.phys, o.bytes), 0u);
    gp2x_sim_write(o.phys, 0xFFFFFFFF, o.bytes);
    EXPECT_EQ(gp2x_sim_unaligned_accesses(), n += 2);
  }
  EXPECT_EQ(io(0x0904), 0x1234u);
  EXPECT_EQ(io(0x0906), 0u);
  EXPECT_EQ(io(0x2958), 5u);
  EXPECT_EQ(gp2x_sim_palette(5), 0u);
  EXPECT_EQ(gp2x_sim_read(GP2X_BLIT_PHYS + 0x24, 4), 0xCAFE01u);
  EXPECT_EQ(gp2x_sim_read(GP2X_BLIT_PHYS + 0x34, 4), 0u);
  EXPECT_EQ(gp2x_sim_blit_ops(), 0u);

  // Aligned bytes, halves and words reach their registers.
  EXPECT_EQ(io(0x0905, 1), 0x12u);
  set_io(0x0904, 0xABCD5678, 4);
  EXPECT_EQ(io(0x0904), 0x5678u);
  EXPECT_EQ(io(0x0906), 0xABCDu);
  EXPECT_EQ(io(0x0904, 4), 0xABCD5678u);
  EXPECT_EQ(gp2x_sim_unaligned_accesses(), n);
  gp2x_sim_reset();
  EXPECT_EQ(gp2x_sim_unaligned_accesses(), 0u);
}

TEST_F(Console, ButtonsPullTheirPinsLow) {
  const struct {
    int button;
    uint32_t port;
    int bit;
  } pins[] = {
      {GP2X_SIM_B, 0x1184, 13},      {GP2X_SIM_X, 0x1184, 14},     {GP2X_SIM_Y, 0x1184, 15},
      {GP2X_SIM_A, 0x1184, 12},      {GP2X_SIM_R, 0x1184, 11},     {GP2X_SIM_L, 0x1184, 10},
      {GP2X_SIM_SELECT, 0x1184, 9},  {GP2X_SIM_START, 0x1184, 8},  {GP2X_SIM_VOLDOWN, 0x1186, 6},
      {GP2X_SIM_VOLUP, 0x1186, 7},   {GP2X_SIM_CLICK, 0x1186, 11},
  };
  for (uint32_t port = 0x1180; port <= 0x1198; port += 2)
    if (port != 0x1182) EXPECT_EQ(io(port), 0xFFFFu) << std::hex << port;
  for (const auto &p : pins) {
    gp2x_sim_set_button(p.button, 1);
    EXPECT_EQ(io(p.port), 0xFFFFu & ~(1u << p.bit)) << "button " << p.button;
    gp2x_sim_set_button(p.button, 0);
    EXPECT_EQ(io(p.port), 0xFFFFu);
  }
  gp2x_sim_set_button(GP2X_SIM_B, 1);
  gp2x_sim_set_button(GP2X_SIM_A, 1);
  gp2x_sim_set_button(GP2X_SIM_CLICK, 1);
  EXPECT_EQ(io(0x1184), 0xCFFFu);
  EXPECT_EQ(io(0x1186), 0xF7FFu);
}

TEST_F(Console, StickPullsOneLineOfPortMLowAndReadsAreCounted) {
  const struct {
    int dir;
    uint32_t level;
  } dirs[] = {
      {GP2X_SIM_CENTRE, 0xFFFF},   {GP2X_SIM_UP, 0xFFFE},        {GP2X_SIM_UP_LEFT, 0xFFFD},
      {GP2X_SIM_LEFT, 0xFFFB},     {GP2X_SIM_DOWN_LEFT, 0xFFF7}, {GP2X_SIM_DOWN, 0xFFEF},
      {GP2X_SIM_DOWN_RIGHT, 0xFFDF}, {GP2X_SIM_RIGHT, 0xFFBF},   {GP2X_SIM_UP_RIGHT, 0xFF7F},
  };
  unsigned long reads = gp2x_sim_port_m_reads();
  for (const auto &d : dirs) {
    gp2x_sim_set_stick(d.dir);
    EXPECT_EQ(io(0x1198), d.level) << "direction " << d.dir;
  }
  EXPECT_EQ(gp2x_sim_port_m_reads(), reads + 9);
  io(0x1184);
  EXPECT_EQ(gp2x_sim_port_m_reads(), reads + 9);
}

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// When port B bit 4 next goes from 1 to 0; -1 when it has not within 2 s.
int64_t next_fall() {
  const int64_t give_up = now_ns() + 2000000000;
  while (!(io(0x1182) & 0x10))
    if (now_ns() > give_up) return -1;
  while (io(0x1182) & 0x10)
    if (now_ns() > give_up) return -1;
  return now_ns();
}

TEST_F(Console, SyncLineFallsOncePerFrameAndLeavesTheOtherPinsHigh) {
  EXPECT_EQ(io(0x1182) | 0x10, 0xFFFFu);
  int64_t first = next_fall(), last = first;
  ASSERT_GE(first, 0);
  for (int i = 0; i < 5; ++i) {
    last = next_fall();
    ASSERT_GE(last, 0) << "the line stopped changing";
  }
  // Five frames at 60 Hz take 83 ms; a busy host may see falls late, never
  // more often than once a frame.
  EXPECT_GE(last - first, 60000000);
}

}  // namespace
