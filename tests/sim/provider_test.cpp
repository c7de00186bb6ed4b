// The system calls on the console's devices, the library's memory helpers
// over them, and injected faults: every failure gives back what it took.
#include "sim_fixture.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintlnx.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Records the descriptor and mapping counts after the Console setup. TearDown requires them
// unchanged, so each test must close and unmap everything it opens, including on the fault paths.
class Provider : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    fds_ = gp2x_sim_open_descriptors();
    maps_ = gp2x_sim_live_mappings();
  }
  void TearDown() override {
    EXPECT_EQ(gp2x_sim_open_descriptors(), fds_) << "descriptors left open";
    EXPECT_EQ(gp2x_sim_live_mappings(), maps_) << "mappings left";
    Console::TearDown();
  }
  int fds_ = 0, maps_ = 0;
};

// On /dev/mem the mmap offset is the physical address. Each block maps to the same host pointer
// that gp2x_sim_phys gives for it.
TEST_F(Provider, MemMapsEachBlockAtItsPhysicalAddress) {
  int fd = gp2x_open("/dev/mem", O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(gp2x_sim_open_descriptors(), fds_ + 1);
  const struct {
    uint32_t phys, len;
  } blocks[] = {
      {GP2X_IO_PHYS, GP2X_IO_SIZE},
      {GP2X_BLIT_PHYS, GP2X_BLIT_SIZE},
      {GP2X_VIDMEM_PHYS, GP2X_VIDMEM_SIZE},
      {GP2X_VIDMEM_PHYS + 0x1000, 0x1000},
  };
  for (const auto &b : blocks) {
    void *p = gp2x_mmap(nullptr, b.len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.phys);
    ASSERT_NE(p, MAP_FAILED) << std::hex << b.phys;
    EXPECT_EQ(p, gp2x_sim_phys(b.phys, b.len));
    // Each mapping adds exactly one to the live count, and gp2x_munmap takes it away again.
    EXPECT_EQ(gp2x_sim_live_mappings(), maps_ + 1);
    EXPECT_EQ(gp2x_munmap(p, b.len), 0);
    EXPECT_EQ(gp2x_sim_live_mappings(), maps_);
  }
  // Outside the blocks, or running past one, nothing is mapped.
  const struct {
    // 64-bit fields because 0x1C0000000 does not fit in 32 bits. That entry checks that a
    // too-large offset is refused.
    uint64_t phys, len;
  } outside[] = {
      {0, 4096}, {GP2X_IO_PHYS, GP2X_IO_SIZE + 1}, {GP2X_BLIT_PHYS + 0x100, 4},
      {GP2X_VIDMEM_PHYS + GP2X_VIDMEM_SIZE - 4, 8}, {0x1C0000000ull, 16},
  };
  for (const auto &o : outside) {
    // Cleared so that EINVAL can only have come from this call.
    errno = 0;
    EXPECT_EQ(gp2x_mmap(nullptr, o.len, PROT_READ, MAP_SHARED, fd, o.phys), MAP_FAILED);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(gp2x_sim_live_mappings(), maps_);
  int x;
  // An address that gp2x_mmap never returned is not unmapped.
  EXPECT_EQ(gp2x_munmap(&x, sizeof x), -1);
  EXPECT_EQ(gp2x_close(fd), 0);
  // The second close finds the descriptor already gone and gives EBADF.
  EXPECT_EQ(gp2x_close(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

// A descriptor is close-on-exec when it was opened so, and the count
// sees the descriptor's own flag.
TEST_F(Provider, DescriptorsAreCloseOnExecExactlyWhenAskedFor) {
  // The baseline includes whatever the fixture itself holds open.
  int base = gp2x_sim_inheritable_descriptors();
  for (const char *path : {"/dev/mem", "/dev/fb0", "/dev/fb1"}) {
    SCOPED_TRACE(path);
    int plain = gp2x_open(path, O_RDWR);
    int cloexec = gp2x_open(path, O_RDWR | O_CLOEXEC);
    ASSERT_GE(plain, 0);
    ASSERT_GE(cloexec, 0);
    EXPECT_EQ(fcntl(plain, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(cloexec, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // Only the descriptor opened without O_CLOEXEC adds to the count.
    EXPECT_EQ(gp2x_sim_inheritable_descriptors(), base + 1);
    // Setting the flag afterwards drops the count, so the count reads the descriptor's current
    // flag rather than the flags it was opened with.
    fcntl(plain, F_SETFD, FD_CLOEXEC);
    EXPECT_EQ(gp2x_sim_inheritable_descriptors(), base);
    gp2x_close(plain);
    gp2x_close(cloexec);
  }
  // The library's /dev/mem helper opens it close-on-exec.
  ASSERT_EQ(__al_linux_init_memory(), 0);
  // The helper holds exactly one descriptor and it is not inheritable. Shutting down closes it,
  // which keeps TearDown's check at the baseline.
  EXPECT_EQ(gp2x_sim_open_descriptors(), fds_ + 1);
  EXPECT_EQ(gp2x_sim_inheritable_descriptors(), base);
  EXPECT_EQ(__al_linux_shutdown_memory(), 0);
}

TEST_F(Provider, OnlyTheConsolesDevicesOpen) {
  // Only exact device paths open. The relative "dev/mem", an unrelated file and an empty path all
  // give ENOENT.
  for (const char *path : {"/dev/fb2", "/dev/null", "/etc/passwd", "dev/mem", ""}) {
    errno = 0;
    EXPECT_EQ(gp2x_open(path, O_RDWR), -1) << path;
    EXPECT_EQ(errno, ENOENT);
  }
}

TEST_F(Provider, FrameBuffersDescribeAndMapTheirPartOfVideoMemory) {
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    int fd = gp2x_open(n ? "/dev/fb1" : "/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    fb_fix_screeninfo info;
    ASSERT_EQ(gp2x_ioctl(fd, FBIOGET_FSCREENINFO, &info), 0);
    // Each buffer is 320 * 240 * 2 = 153600 bytes, so fb1 starts 153600 bytes past fb0. Each line
    // is 640 bytes.
    EXPECT_EQ(info.smem_start, GP2X_VIDMEM_PHYS + n * 320u * 240 * 2);
    EXPECT_EQ(info.smem_len, 320u * 240 * 2);
    EXPECT_EQ(info.line_length, 640u);
    EXPECT_NE(info.id[0], '\0');
    EXPECT_EQ(gp2x_ioctl(fd, 0x4600 /* variable info: not answered */, &info), -1);
    void *p = gp2x_mmap(nullptr, info.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    EXPECT_EQ(p, gp2x_sim_phys(static_cast<uint32_t>(info.smem_start), info.smem_len));
    // Asking for one byte more than the buffer fails.
    EXPECT_EQ(gp2x_mmap(nullptr, info.smem_len + 1, PROT_READ, MAP_SHARED, fd, 0), MAP_FAILED);
    EXPECT_EQ(gp2x_munmap(p, info.smem_len), 0);
    EXPECT_EQ(gp2x_close(fd), 0);
  }
}

// For each named fault, only that device's listed step fails. Every other device and step still
// succeeds, and after each device the descriptor and mapping counts are back at the baseline, so
// failures leak nothing.
TEST_F(Provider, InjectedFaultsFailTheirOwnStepOnly) {
  // step: 0 open, 1 screen info, 2 mapping.
  const struct {
    const char *fault;
    const char *path;
    uint32_t phys;  // for /dev/mem
    int step;
  } faults[] = {
      {"mem", "/dev/mem", 0, 0},
      {"map-gpio", "/dev/mem", GP2X_IO_PHYS, 2},
      {"map-blit", "/dev/mem", GP2X_BLIT_PHYS, 2},
      {"map-vram", "/dev/mem", GP2X_VIDMEM_PHYS, 2},
      {"fb0", "/dev/fb0", 0, 0},
      {"fb1", "/dev/fb1", 0, 0},
      {"fb0-info", "/dev/fb0", 0, 1},
      {"fb1-info", "/dev/fb1", 0, 1},
      {"fb0-map", "/dev/fb0", 0, 2},
      {"fb1-map", "/dev/fb1", 0, 2},
  };
  const uint32_t mem_blocks[][2] = {
      {GP2X_IO_PHYS, GP2X_IO_SIZE}, {GP2X_BLIT_PHYS, GP2X_BLIT_SIZE}, {GP2X_VIDMEM_PHYS, GP2X_VIDMEM_SIZE}};
  for (const auto &f : faults) {
    SCOPED_TRACE(f.fault);
    ASSERT_EQ(gp2x_sim_set_faults(f.fault), 0);
    bool is_mem = std::strcmp(f.path, "/dev/mem") == 0;
    for (const char *path : {"/dev/mem", "/dev/fb0", "/dev/fb1"}) {
      bool mine = std::strcmp(path, f.path) == 0;
      int fd = gp2x_open(path, O_RDWR);
      // The open failed, so there is nothing to map or close.
      if (mine && f.step == 0) {
        EXPECT_EQ(fd, -1);
        continue;
      }
      ASSERT_GE(fd, 0) << path;
      if (std::strcmp(path, "/dev/mem") == 0) {
        for (const auto &b : mem_blocks) {
          void *p = gp2x_mmap(nullptr, b[1], PROT_READ | PROT_WRITE, MAP_SHARED, fd, b[0]);
          // Only the block whose address matches the fault fails; the other two still map.
          if (mine && is_mem && b[0] == f.phys) {
            EXPECT_EQ(p, MAP_FAILED);
          } else {
            ASSERT_NE(p, MAP_FAILED);
            gp2x_munmap(p, b[1]);
          }
        }
      } else {
        fb_fix_screeninfo info;
        int r = gp2x_ioctl(fd, FBIOGET_FSCREENINFO, &info);
        EXPECT_EQ(r, mine && f.step == 1 ? -1 : 0) << path;
        void *p = gp2x_mmap(nullptr, 320 * 240 * 2, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mine && f.step == 2) {
          EXPECT_EQ(p, MAP_FAILED);
        } else {
          ASSERT_NE(p, MAP_FAILED);
          gp2x_munmap(p, 320 * 240 * 2);
        }
      }
      gp2x_close(fd);
      EXPECT_EQ(gp2x_sim_open_descriptors(), fds_);
      EXPECT_EQ(gp2x_sim_live_mappings(), maps_);
    }
  }
  // An unknown name makes the whole list fail to parse.
  EXPECT_EQ(gp2x_sim_set_faults("fb0,nonsense"), -1);
  // An empty item between commas is accepted, and the faults after it still apply.
  EXPECT_EQ(gp2x_sim_set_faults("fb0,,map-vram"), 0);
  EXPECT_EQ(gp2x_open("/dev/fb0", O_RDWR), -1);
}

TEST_F(Provider, LibraryMemoryHelpersMapThroughTheConsole) {
  ASSERT_EQ(__al_linux_init_memory(), 0);
  MAPPED_MEMORY gpio = {GP2X_IO_PHYS, GP2X_IO_SIZE, PROT_READ | PROT_WRITE, nullptr};
  ASSERT_EQ(__al_linux_map_memory(&gpio), 0);
  EXPECT_EQ(gpio.data, gp2x_sim_phys(GP2X_IO_PHYS, GP2X_IO_SIZE));
  EXPECT_EQ(__al_linux_unmap_memory(&gpio), 0);
  // Unmapping clears data, so the next unmap finds nothing mapped and still returns 0.
  EXPECT_EQ(gpio.data, nullptr);
  EXPECT_EQ(__al_linux_unmap_memory(&gpio), 0);  // not mapped: nothing to do

  gp2x_sim_set_faults("map-blit");
  // data starts non-null so the test can see that a failed map resets it to null.
  MAPPED_MEMORY blit = {GP2X_BLIT_PHYS, GP2X_BLIT_SIZE, PROT_READ | PROT_WRITE, &gpio};
  EXPECT_EQ(__al_linux_map_memory(&blit), 1);
  EXPECT_EQ(blit.data, nullptr);
  EXPECT_EQ(__al_linux_shutdown_memory(), 0);
  // The second shutdown returns 1 because the first has already closed /dev/mem.
  EXPECT_EQ(__al_linux_shutdown_memory(), 1);

  gp2x_sim_set_faults("mem");
  // With opening /dev/mem failed, mapping also returns 1 and so does shutdown, since nothing was
  // opened.
  EXPECT_EQ(__al_linux_init_memory(), 1);
  EXPECT_EQ(__al_linux_map_memory(&gpio), 1);
  EXPECT_EQ(__al_linux_shutdown_memory(), 1);
}

}  // namespace
