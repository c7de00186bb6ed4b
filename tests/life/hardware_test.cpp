// The console's one-time set-up against a provider of the test's own that
// records every system call and register access.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "gp2x_io.h"
#include "hardware.h"

namespace {

// Fake hardware state shared by the provider functions below; it is a global, so each test resets
// it by assigning a fresh Provider before calling setup_hardware.
struct Provider {
  bool fail_open = false, fail_io = false, fail_blit = false;
  int busy_reads = 0;  // reads of the blitter status that still show busy
  // Value the set-up reads from io+0904; the first test expects it written back with 0x400 set, so
  // 0x1234 becomes 0x1634.
  uint16_t reg_0904 = 0x1234;
  // One string per recorded call, in call order, so a whole sequence compares with a single
  // EXPECT_EQ.
  std::vector<std::string> calls;
};
Provider hw;

// Buffers that gp2x_mmap returns for the I/O and blitter offsets; where() names each register
// access by its offset into them.
alignas(8) unsigned char io_block[GP2X_IO_SIZE];
alignas(8) unsigned char blit_block[GP2X_BLIT_SIZE];

// Labels an address for the call log: io_block + 0x904 gives "io+0904", blit_block + 0x34 gives
// "blit+34", and an address outside both buffers gives "elsewhere".
std::string where(const volatile void *addr) {
  const unsigned char *p = static_cast<const unsigned char *>(const_cast<const void *>(addr));
  char buf[32];
  if (p >= io_block && p < io_block + sizeof io_block)
    snprintf(buf, sizeof buf, "io+%04lx", static_cast<long>(p - io_block));
  else if (p >= blit_block && p < blit_block + sizeof blit_block)
    snprintf(buf, sizeof buf, "blit+%02lx", static_cast<long>(p - blit_block));
  else
    snprintf(buf, sizeof buf, "elsewhere");
  return buf;
}

// Lowercase hex with no prefix or padding, so 0x3101000 is logged as "3101000".
std::string hex(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

}  // namespace

extern "C" {
// Logs " rw" only when the access mode is exactly O_RDWR and notes O_CLOEXEC; it returns
// descriptor 7 unless fail_open is set.
int gp2x_open(const char *path, int flags) {
  hw.calls.push_back(std::string("open ") + path + ((flags & O_ACCMODE) == O_RDWR ? " rw" : " ?") +
                     (flags & O_CLOEXEC ? " cloexec" : ""));
  return hw.fail_open ? -1 : 7;
}
int gp2x_close(int fd) {
  hw.calls.push_back("close " + std::to_string(fd));
  return 0;
}
// Only the two known physical offsets map, each failing on its own flag; any other offset gets
// MAP_FAILED.
void *gp2x_mmap(void *, size_t len, int prot, int flags, int fd, uint64_t offset) {
  hw.calls.push_back("mmap " + hex(static_cast<uint32_t>(offset)) + " " + hex(len) +
                     (prot == (PROT_READ | PROT_WRITE) ? " rw" : " ?") +
                     (flags & MAP_SHARED ? " shared" : " ?") + " fd " + std::to_string(fd));
  if (offset == GP2X_IO_PHYS) return hw.fail_io ? MAP_FAILED : io_block;
  if (offset == GP2X_BLIT_PHYS) return hw.fail_blit ? MAP_FAILED : blit_block;
  return MAP_FAILED;
}
int gp2x_munmap(void *addr, size_t len) {
  hw.calls.push_back("munmap " + where(addr) + " " + hex(len));
  return 0;
}
int gp2x_ioctl(int, unsigned long, void *) { return -1; }

// Register reads are logged with their width in bits, so a 4-byte read shows as "load32".
uint32_t gp2x_sim_load(const volatile void *addr, int bytes) {
  std::string at = where(addr);
  hw.calls.push_back("load" + std::to_string(8 * bytes) + " " + at);
  if (at == "io+0904") return hw.reg_0904;
  // The blitter status reads 1 while busy_reads counts down from above zero: with busy_reads = 2
  // the reads give 1, 1, 0, which is why the first test expects three loads.
  if (at == "blit+34") return hw.busy_reads-- > 0 ? 1 : 0;
  return 0;
}
void gp2x_sim_store(volatile void *addr, uint32_t value, int bytes) {
  hw.calls.push_back("store" + std::to_string(8 * bytes) + " " + where(addr) + " " + hex(value));
}
}

// The full call order is compared, so any added, dropped or reordered register access fails this
// test.
TEST(HardwareSetUp, WritesTheControlRegistersAndRunsOneIdleBlit) {
  hw = Provider();
  hw.busy_reads = 2;
  EXPECT_EQ(setup_hardware(), 1);
  EXPECT_EQ(hw.calls, (std::vector<std::string>{
                          "open /dev/mem rw cloexec",
                          "mmap c0000000 10000 rw shared fd 7",
                          "store16 io+090a ffff",
                          "load16 io+0904",
                          "store16 io+0904 1634",
                          "mmap e0020000 100 rw shared fd 7",
                          "store32 blit+00 60",
                          "store32 blit+04 3101000",
                          "store32 blit+0c 100",
                          "store32 blit+20 0",
                          "store32 blit+2c 10008",
                          "store32 blit+30 7aa",
                          "store32 blit+34 1",
                          "load32 blit+34",
                          "load32 blit+34",
                          "load32 blit+34",
                          "munmap blit+00 100",  // /dev/mem stays open, the I/O block mapped
                      }));
}

// Each failure stops the set-up and gives back what it took: the I/O
// mapping and the descriptor.
TEST(HardwareSetUp, StopsAtTheFirstFailureAndGivesBackWhatItTook) {
  // calls is the expected total of recorded calls and last their expected tail; a failing blitter
  // mapping gives eight calls: open, the I/O mmap, three register accesses, the blitter mmap,
  // munmap and close.
  struct Case {
    bool open, io, blit;
    size_t calls;
    std::vector<std::string> last;
  } cases[] = {
      {true, false, false, 1, {"open /dev/mem rw cloexec"}},
      {false, true, false, 3, {"mmap c0000000 10000 rw shared fd 7", "close 7"}},
      {false, false, true, 8, {"mmap e0020000 100 rw shared fd 7", "munmap io+0000 10000", "close 7"}},
  };
  for (const Case &c : cases) {
    hw = Provider();
    hw.fail_open = c.open;
    hw.fail_io = c.io;
    hw.fail_blit = c.blit;
    EXPECT_EQ(setup_hardware(), 0);
    // Asserting the count first keeps the tail slice below within the vector; on failure the last
    // recorded call is printed.
    ASSERT_EQ(hw.calls.size(), c.calls) << hw.calls.back();
    EXPECT_EQ(std::vector<std::string>(hw.calls.end() - c.last.size(), hw.calls.end()), c.last);
  }
}
