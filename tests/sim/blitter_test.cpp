// The blitter against hand-worked results on a 4-line canvas of 8 bytes a
// line at the start of video memory.
#include "sim_fixture.h"

namespace {

// Canvas line y begins at C + 8 * y. Cases only use the first four lines, 32 bytes in all.
constexpr uint32_t C = GP2X_VIDMEM_PHYS;  // the canvas
// One past the last byte of video memory. The refused cases aim fills and copies at END - 8 and
// END - 16 so that a single extra byte would cross it.
constexpr uint32_t END = GP2X_VIDMEM_PHYS + GP2X_VIDMEM_SIZE;

struct Regs {
  // Field order matches the register offsets that start() writes. fg is stored twice, at 0x24 and
  // 0x28.
  uint32_t dctl, daddr, dstride, sctl, saddr, sstride, pat, fg, size, ctl;
};

// Status reads until the blitter is idle; how many read busy.
int wait_idle() {
  int busy = 0;
  while (gp2x_sim_read(GP2X_BLIT_PHYS + 0x34, 4) & 1) ++busy;
  return busy;
}

// Programs and starts an operation as the driver does, on an idle blitter.
void start(const Regs &r) {
  // Waits first so that none of the stores below land while an earlier operation is still busy.
  // Stores made during a busy period are counted as faults and dropped.
  wait_idle();
  const struct {
    uint32_t off, v;
  } w[] = {{0x00, r.dctl}, {0x04, r.daddr}, {0x08, r.dstride}, {0x0C, r.sctl},
           {0x10, r.saddr}, {0x14, r.sstride}, {0x20, r.pat},  {0x24, r.fg},
           {0x28, r.fg},    {0x2C, r.size},    {0x30, r.ctl}};
  for (const auto &x : w) gp2x_sim_write(GP2X_BLIT_PHYS + x.off, x.v, 4);
  // Every other register is stored before this one, because storing 1 to status is what starts the
  // operation.
  gp2x_sim_write(GP2X_BLIT_PHYS + 0x34, 1, 4);
}

// Two's complement of a negative stride, so neg(-8) is 0xFFFFFFF8.
uint32_t neg(int n) { return static_cast<uint32_t>(n); }
// Width goes in the low half and height in the high half. For example, size(3, 2) is 0x00020003
// and size(8, 1) is 0x00010008.
uint32_t size(int w, int h) { return static_cast<uint32_t>(w | h << 16); }

// One canvas line of eight 0x11 bytes, written in the same spaced lowercase hex that vram_row()
// returns.
const char BG[] = "11 11 11 11 11 11 11 11";

// before is written to the four lines before the operation starts, and after is what those lines
// must read once it is idle.
struct Case {
  const char *name;
  const char *before[4];
  Regs regs;
  const char *after[4];
};

// Each case must finish after one busy read and leave every byte outside its rectangle unchanged.
// For example, the overlapped forward copy shows each pixel being read after the previous write,
// so byte 0 spreads across four bytes.
const Case cases[] = {
    {"fill 8 bits from byte 5 of a word",
     {BG, BG, BG, BG},
     {0x08, C + 4, 8, 0, 0, 0, 0x30, 0xAB, size(3, 2), 0x3F0},
     {"11 11 11 11 11 ab ab ab", "11 11 11 11 11 ab ab ab", BG, BG}},
    {"fill 16 bits from the second pixel of a word, colour's high half ignored",
     {BG, BG, BG, BG},
     {0x30, C, 8, 0, 0, 0, 0x30, 0xFFFF1234, size(2, 1), 0x3F0},
     {"11 11 34 12 34 12 11 11", BG, BG, BG}},
    {"empty fill writes nothing",
     {BG, BG, BG, BG},
     {0x00, C, 8, 0, 0, 0, 0x30, 0xAB, size(3, 0), 0x3F0},
     {BG, BG, BG, BG}},
    {"forward copy between byte offsets",
     {BG, BG, "20 21 22 23 24 25 26 27", "30 31 32 33 34 35 36 37"},
     {0x10, C, 8, 0x188, C + 16, 8, 0, 0, size(3, 2), 0x7CC},
     {"11 11 21 22 23 11 11 11", "11 11 31 32 33 11 11 11", "20 21 22 23 24 25 26 27",
      "30 31 32 33 34 35 36 37"}},
    {"backward copy from the last pixel with negative strides reads before it writes",
     {"00 01 02 03 04 05 06 07", "10 11 12 13 14 15 16 17", BG, BG},
     {0x00, C + 12, neg(-8), 0x198, C + 8, neg(-8), 0, 0, size(4, 2), 0x4CC},
     {"00 00 01 02 03 05 06 07", "10 10 11 12 13 15 16 17", BG, BG}},
    {"forward copy over the same overlap repeats the first pixel",
     {"00 01 02 03 04 05 06 07", BG, BG, BG},
     {0x08, C, 8, 0x180, C, 8, 0, 0, size(4, 1), 0x7CC},
     {"00 00 00 00 00 05 06 07", BG, BG, BG}},
    {"backward copy at 16 bits",
     {"00 01 02 03 04 05 06 07", BG, BG, BG},
     {0x30, C + 4, neg(-8), 0x1A0, C + 4, neg(-8), 0, 0, size(3, 1), 0x4CC},
     {"00 01 00 01 02 03 04 05", BG, BG, BG}},
    {"16-bit key colour skips its pixels",
     {"aa aa aa aa aa aa aa aa", BG, "11 11 1f f8 22 22 1f f8", BG},
     {0x20, C, 8, 0x1A0, C + 16, 8, 0, 0, size(4, 1), 0xF81F0FCC},
     {"11 11 aa aa 22 22 aa aa", BG, "11 11 1f f8 22 22 1f f8", BG}},
    {"without the key bit the key colour is copied",
     {"aa aa aa aa aa aa aa aa", BG, "11 11 1f f8 22 22 1f f8", BG},
     {0x20, C, 8, 0x1A0, C + 16, 8, 0, 0, size(4, 1), 0xF81F07CC},
     {"11 11 1f f8 22 22 1f f8", BG, "11 11 1f f8 22 22 1f f8", BG}},
    {"8-bit key 0, backward",
     {"aa aa aa aa aa aa aa aa", BG, "00 05 00 06 00 07 00 08", BG},
     {0x18, C + 4, 8, 0x198, C + 20, 8, 0, 0, size(8, 1), 0x0CCC},
     {"aa 05 aa 06 aa 07 aa 08", BG, "00 05 00 06 00 07 00 08", BG}},
    {"do-nothing operation",
     {"00 01 02 03 04 05 06 07", BG, BG, BG},
     {0x60, C, 0, 0x100, 0, 0, 0, 0, 0x00010008, 0x7AA},
     {"00 01 02 03 04 05 06 07", BG, BG, BG}},
};

// Makes gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Blitter : public Console, public ::testing::WithParamInterface<Case> {};

// Besides comparing pixels, checks that exactly one operation ran, nothing was refused and no
// store arrived while busy.
TEST_P(Blitter, WritesExactlyTheProgrammedPixels) {
  const Case &c = GetParam();
  for (int y = 0; y < 4; ++y) set_vram_row(C + 8 * y, c.before[y]);
  start(c.regs);
  // Every case covers at most 8 pixels, which the timing test shows is busy for one read.
  EXPECT_EQ(wait_idle(), 1);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(vram_row(C + 8 * y, 8), c.after[y]) << "line " << y;
  EXPECT_EQ(gp2x_sim_blit_ops(), 1u);
  EXPECT_EQ(gp2x_sim_blit_refusals(), 0u);
  EXPECT_EQ(gp2x_sim_blit_busy_writes(), 0u);
}

// gtest parameter names may hold only letters, digits and underscores, so every other character
// becomes '_'. The cast keeps std::isalnum away from negative char values.
INSTANTIATE_TEST_SUITE_P(Operations, Blitter, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           std::string n;
                           for (const char *p = i.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// reason is the code expected in the history record. The table uses 1 for rectangles that reach
// outside video memory, or in from the register block, and 2 for the raster-operation and pattern
// cases.
struct Refused {
  const char *name;
  Regs regs;
  int reason;
};

const Refused refused[] = {
    {"fill running past the end", {0x00, END - 8, 8, 0, 0, 0, 0x30, 0xAB, size(8, 2), 0x3F0}, 1},
    {"16-bit fill one pixel too wide", {0x20, END - 8, 8, 0, 0, 0, 0x30, 0xAB, size(5, 1), 0x3F0}, 1},
    {"fill starting below video memory", {0x00, C - 4, 8, 0, 0, 0, 0x30, 0xAB, size(8, 1), 0x3F0}, 1},
    {"backward copy climbing below the start",
     {0x00, C + 4, neg(-8), 0x180, C + 12, neg(-8), 0, 0, size(4, 2), 0x4CC}, 1},
    {"backward copy reaching left of the start",
     {0x00, C + 12, 8, 0x180, C + 2, 8, 0, 0, size(4, 1), 0x4CC}, 1},
    {"copy from the register block", {0x00, C, 8, 0x180, GP2X_IO_PHYS, 8, 0, 0, size(4, 1), 0x7CC}, 1},
    {"widest copy at the end", {0x20, END - 16, 8, 0x1A0, C, 8, 0, 0, size(0xFFFF, 1), 0x7CC}, 1},
    {"unknown raster operation", {0x00, C, 8, 0x180, C + 16, 8, 0, 0, size(4, 1), 0x766}, 2},
    {"fill with a pattern other than solid", {0x00, C, 8, 0, 0, 0, 0x00, 0xAB, size(4, 1), 0x3F0}, 2},
};

TEST_F(Console, RefusedOperationsWriteNothingAndAreCounted) {
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.name);
    // Clears the counters so that each case can expect exactly one operation and one refusal.
    gp2x_sim_reset();
    // Paints lines at both ends of video memory so that any byte written past either end, or by a
    // partly run operation, shows up.
    for (uint32_t a : {C, C + 8, C + 16, END - 16, END - 8}) set_vram_row(a, BG);
    start(r.regs);
    EXPECT_EQ(wait_idle(), 1);
    for (uint32_t a : {C, C + 8, C + 16, END - 16, END - 8}) EXPECT_EQ(vram_row(a, 8), BG);
    EXPECT_EQ(gp2x_sim_blit_ops(), 1u);
    EXPECT_EQ(gp2x_sim_blit_refusals(), 1u);
    gp2x_sim_blit_record rec;
    // Returns how many records it copied, here the one operation of this case.
    ASSERT_EQ(gp2x_sim_blit_history(&rec, 1), 1);
    EXPECT_EQ(rec.refused, r.reason);
  }
}

TEST_F(Console, LogKeepsTheRegistersOfEachStartOldestFirst) {
  start({0x08, C + 4, 8, 0, 0, 0, 0x30, 0xAB, size(3, 2), 0x3F0});
  start({0x60, C, 0, 0x100, 0, 0, 0, 0, 0x00010008, 0x7AA});
  gp2x_sim_blit_record rec[3];
  // Three slots are offered but only two starts happened, so 2 records come back. reg is indexed
  // by register offset / 4.
  ASSERT_EQ(gp2x_sim_blit_history(rec, 3), 2);
  EXPECT_EQ(rec[0].reg[0x00 / 4], 0x08u);
  EXPECT_EQ(rec[0].reg[0x04 / 4], C + 4);
  EXPECT_EQ(rec[0].reg[0x2C / 4], size(3, 2));
  EXPECT_EQ(rec[0].reg[0x30 / 4], 0x3F0u);
  EXPECT_EQ(rec[1].reg[0x30 / 4], 0x7AAu);
  EXPECT_EQ(rec[1].refused, 0);
  // A store to status without bit 0 starts nothing.
  wait_idle();
  // Bit 0 is clear, so the op count stays 2.
  gp2x_sim_write(GP2X_BLIT_PHYS + 0x34, 0, 4);
  EXPECT_EQ(gp2x_sim_blit_ops(), 2u);
  EXPECT_EQ(gp2x_sim_blit_busy(), 0);
}

// The status reads busy for a number of reads that grows with the size,
// the same every time; stores to any register meanwhile are faults that
// change nothing.
TEST_F(Console, StaysBusyForReadsThatGrowWithTheSizeAndRefusesStoresMeanwhile) {
  const struct {
    uint32_t size;
    int reads;
  } sizes[] = {
      {size(8, 1), 1}, {size(1023, 1), 1}, {size(1024, 1), 2}, {size(320, 240), 76},
      {size(640, 480), 301}, {size(0, 5), 1},
  };
  for (const auto &z : sizes) {
    SCOPED_TRACE(z.reads);
    // Each size runs twice to show that the busy count does not vary between runs.
    for (int again = 0; again < 2; ++again) {
      start({0x00, C, 640, 0, 0, 0, 0x30, 0xAB, z.size, 0x3F0});
      EXPECT_EQ(gp2x_sim_blit_busy(), 1);
      EXPECT_EQ(wait_idle(), z.reads);
      EXPECT_EQ(gp2x_sim_blit_busy(), 0);
    }
  }
  EXPECT_EQ(gp2x_sim_blit_busy_writes(), 0u);

  // A refused operation is busy for one read.
  start({0x00, END - 8, 8, 0, 0, 0, 0x30, 0xAB, size(8, 2), 0x3F0});
  EXPECT_EQ(wait_idle(), 1);

  set_vram_row(C, BG);
  // 8 * 2048 = 16384 pixels, which by the table's rule is busy for 16 + 1 = 17 reads. That leaves
  // room to make stores while it is busy.
  start({0x00, C, 8, 0, 0, 0, 0x30, 0xAB, size(8, 2048), 0x3F0});
  unsigned long ops = gp2x_sim_blit_ops();
  // Reads of other registers do not count down.
  EXPECT_EQ(gp2x_sim_read(GP2X_BLIT_PHYS + 0x24, 4), 0xABu);
  // Stores to offsets 0 through 0x34 in steps of 4, which is 14 registers. The status store has
  // bit 0 set but starts nothing, so the op count stays the same.
  for (uint32_t off = 0; off <= 0x34; off += 4) gp2x_sim_write(GP2X_BLIT_PHYS + off, 0xCD, 4);
  EXPECT_EQ(gp2x_sim_blit_busy_writes(), 14u);
  EXPECT_EQ(gp2x_sim_blit_ops(), ops);
  // fg still reads 0xAB, so the stores were dropped rather than queued.
  EXPECT_EQ(gp2x_sim_read(GP2X_BLIT_PHYS + 0x24, 4), 0xABu);
  EXPECT_EQ(wait_idle(), 17);
  // The operation ran with the registers it was started with.
  EXPECT_EQ(vram_row(C, 8), "ab ab ab ab ab ab ab ab");
  // A reset zeroes the busy-store counter.
  gp2x_sim_reset();
  EXPECT_EQ(gp2x_sim_blit_busy_writes(), 0u);
}

}  // namespace
