// The console's physical memory and the system calls on its devices:
// /dev/mem and the two frame-buffer devices. Nothing here opens a host
// device; the descriptors handed out are duplicates of a memfd of our own
// (of a pipe's end, where there is no memfd).
#include "gp2x_io.h"
#include "gp2x_sim.h"
#include "sim_internal.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintlnx.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gp2x_sim {
namespace {

// Page-aligned host buffers back the three blocks; gp2x_mmap hands out pointers into them rather
// than making new mappings, so every mapping of one physical address shares the same bytes.
alignas(4096) unsigned char vram_buf[GP2X_VIDMEM_SIZE];
alignas(4096) unsigned char io_buf[GP2X_IO_SIZE];
alignas(4096) unsigned char blit_buf[4096];

// The order must match BlockId, because block(id) indexes this array; host_of_phys and
// block_of_host search it in this order and return the first block that holds the whole range.
const Block blocks[BLOCKS] = {
    {GP2X_VIDMEM_PHYS, GP2X_VIDMEM_SIZE, vram_buf},
    {GP2X_IO_PHYS, GP2X_IO_SIZE, io_buf},
    {GP2X_BLIT_PHYS, GP2X_BLIT_SIZE, blit_buf},
};

// Each frame buffer: 320x240 at 16 bits, device 0 at the start of video
// memory, device 1 right after it.
constexpr uint32_t FB_LINE = 320 * 2;
// 640 bytes per line times 240 lines is 153600 bytes, so device 1 starts at GP2X_VIDMEM_PHYS +
// 153600.
constexpr uint32_t FB_LEN = FB_LINE * 240;

enum DevKind { DEV_MEM, DEV_FB0, DEV_FB1 };

// One entry per descriptor handed out by gp2x_open; close, mmap and ioctl refuse any descriptor
// missing from this table with EBADF, even when the host has it open.
struct OpenDev {
  int fd;
  DevKind kind;
};

// Kept exactly as returned, since gp2x_munmap matches on both address and length; duplicates may
// coexist and each unmap removes the first match.
struct Mapping {
  void *addr;
  size_t len;
};

std::mutex table_mu;  // the two tables below and the base descriptor
std::vector<OpenDev> open_devs;
std::vector<Mapping> mappings;
// Created by the first open that passes the fault check and never closed here; every descriptor
// handed out is a duplicate of it.
int base_fd = -1;
// Bits of F_* set by gp2x_sim_set_faults; read and written only under table_mu.
unsigned fault_mask = 0;

// The returned pointer points into open_devs, so it stays valid only while table_mu is held and
// the vector is not changed.
const OpenDev *find_dev(int fd) {
  for (const OpenDev &d : open_devs)
    if (d.fd == fd) return &d;
  return nullptr;
}

// fb_start(0) is GP2X_VIDMEM_PHYS and fb_start(1) is GP2X_VIDMEM_PHYS + 153600.
uint32_t fb_start(int n) { return GP2X_VIDMEM_PHYS + static_cast<uint32_t>(n) * FB_LEN; }

const struct {
  const char *name;
  unsigned bit;
} fault_names[] = {
    {"mem", F_MEM},         {"map-gpio", F_MAP_GPIO}, {"map-blit", F_MAP_BLIT},
    {"map-vram", F_MAP_VRAM}, {"fb0", F_FB0},         {"fb1", F_FB1},
    {"fb0-info", F_FB0_INFO}, {"fb1-info", F_FB1_INFO}, {"fb0-map", F_FB0_MAP},
    {"fb1-map", F_FB1_MAP},
};

// Sets errno and returns MAP_FAILED, the way a failed mmap reports.
void *map_fail(int err) {
  errno = err;
  return MAP_FAILED;
}

// A host pointer to [phys, phys + len) inside one block, or nullptr.
unsigned char *host_of_phys(uint64_t phys, uint64_t len) {
  // Written as phys - b.phys <= b.size - len rather than phys + len <= end, so the sum cannot
  // wrap; with a block of size 0x1000 at P, phys P + 0xFFC passes with len 4 but fails with len 8.
  for (const Block &b : blocks)
    if (phys >= b.phys && len <= b.size && phys - b.phys <= b.size - len)
      return b.host + (phys - b.phys);
  return nullptr;
}

}  // namespace

const Block &block(BlockId id) { return blocks[id]; }

// The same wrap-free range test on host addresses; offset is written only when a block matches.
const Block *block_of_host(const volatile void *p, size_t n, uint32_t *offset) {
  auto a = reinterpret_cast<uintptr_t>(p);
  for (const Block &b : blocks) {
    auto h = reinterpret_cast<uintptr_t>(b.host);
    if (a >= h && n <= b.size && a - h <= b.size - n) {
      *offset = static_cast<uint32_t>(a - h);
      return &b;
    }
  }
  return nullptr;
}

// A function-local static, so it exists before first use from any file; it serialises device
// register accesses and the LCD snapshot.
std::mutex &device_mutex() {
  static std::mutex mu;
  return mu;
}

void set_fault_mask(unsigned mask) {
  std::lock_guard<std::mutex> lock(table_mu);
  fault_mask = mask;
}

// Words are split on commas and empty words are skipped, so "" and ",," give mask 0, and
// "mem,,fb0" gives F_MEM | F_FB0. The loop runs while i <= size so that the word after the last
// comma is checked. An unknown word stops parsing, goes into bad, and leaves mask partly built.
bool parse_faults(const char *list, unsigned *mask, std::string *bad) {
  *mask = 0;
  std::string s(list ? list : "");
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(',', i);
    if (j == std::string::npos) j = s.size();
    std::string word = s.substr(i, j - i);
    if (!word.empty()) {
      unsigned bit = 0;
      for (const auto &f : fault_names)
        if (word == f.name) bit = f.bit;
      if (!bit) {
        *bad = word;
        return false;
      }
      *mask |= bit;
    }
    i = j + 1;
  }
  return true;
}

}  // namespace gp2x_sim

using namespace gp2x_sim;

extern "C" {

// The descriptor is close-on-exec exactly when flags ask for it, as the
// kernel's would be.
int gp2x_open(const char *path, int flags) {
  DevKind kind;
  unsigned refused;
  // Opening /dev/mem calls power_on before the fault check, so even a refused open of /dev/mem
  // powers the console on.
  if (path && std::strcmp(path, "/dev/mem") == 0) {
    kind = DEV_MEM;
    refused = F_MEM;
    power_on();
  } else if (path && std::strcmp(path, "/dev/fb0") == 0) {
    kind = DEV_FB0;
    refused = F_FB0;
  } else if (path && std::strcmp(path, "/dev/fb1") == 0) {
    kind = DEV_FB1;
    refused = F_FB1;
  } else {
    errno = ENOENT;
    return -1;
  }
  std::lock_guard<std::mutex> lock(table_mu);
  if (fault_mask & refused) {
    errno = EACCES;
    return -1;
  }
  if (base_fd < 0) {
#ifdef SYS_memfd_create
    base_fd = memfd_create("gp2x-sim", MFD_CLOEXEC);
#else
    // Linux 2.4 (the ARM runtime) has no memfd: a pipe's end serves, kept
    // from a started program as the memfd is.
    int ends[2];
    if (pipe(ends) != 0) return -1;
    close(ends[1]);
    base_fd = ends[0];
    fcntl(base_fd, F_SETFD, FD_CLOEXEC);
#endif
    if (base_fd < 0) return -1;
  }
  // The lowest descriptor allowed is 3, so a handed-out descriptor never takes 0, 1 or 2 even when
  // those are closed.
  int fd = fcntl(base_fd, (flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 3);
  if (fd < 0) return -1;
  open_devs.push_back({fd, kind});
  return fd;
}

// The table entry is removed before the host close, so the descriptor counts as closed even when
// close reports an error.
int gp2x_close(int fd) {
  std::lock_guard<std::mutex> lock(table_mu);
  auto it = std::find_if(open_devs.begin(), open_devs.end(),
                         [fd](const OpenDev &d) { return d.fd == fd; });
  if (it == open_devs.end()) {
    errno = EBADF;
    return -1;
  }
  open_devs.erase(it);
  return close(fd);
}

// addr, prot and flags are ignored; the result is always a pointer into the static buffers, and
// each success adds one live mapping.
void *gp2x_mmap(void *addr, size_t len, int prot, int flags, int fd, uint64_t offset) {
  (void)addr;
  (void)prot;
  (void)flags;
  std::lock_guard<std::mutex> lock(table_mu);
  const OpenDev *d = find_dev(fd);
  if (!d) return map_fail(EBADF);
  if (len == 0) return map_fail(EINVAL);
  unsigned char *host = nullptr;
  if (d->kind == DEV_MEM) {
    host = host_of_phys(offset, len);
    if (!host) return map_fail(EINVAL);
    unsigned refused = 0;
    // The tests do not depend on each other; whichever block holds the host pointer picks the
    // fault bit that can refuse the mapping.
    if (host >= blocks[IO].host && host < blocks[IO].host + GP2X_IO_SIZE) refused = F_MAP_GPIO;
    if (host >= blocks[BLIT].host && host < blocks[BLIT].host + GP2X_BLIT_SIZE) refused = F_MAP_BLIT;
    if (host >= blocks[VRAM].host && host < blocks[VRAM].host + GP2X_VIDMEM_SIZE) refused = F_MAP_VRAM;
    if (fault_mask & refused) return map_fail(ENOMEM);
  } else {
    int n = d->kind == DEV_FB0 ? 0 : 1;
    if (fault_mask & (n ? F_FB1_MAP : F_FB0_MAP)) return map_fail(ENOMEM);
    // Overflow-free bounds check: with offset 153000 and len 1000, only 600 bytes remain, so
    // EINVAL.
    if (offset >= FB_LEN || len > FB_LEN - offset) return map_fail(EINVAL);
    host = host_of_phys(fb_start(n) + offset, len);
  }
  mappings.push_back({host, len});
  return host;
}

int gp2x_munmap(void *addr, size_t len) {
  std::lock_guard<std::mutex> lock(table_mu);
  auto it = std::find_if(mappings.begin(), mappings.end(),
                         [&](const Mapping &m) { return m.addr == addr && m.len == len; });
  if (it == mappings.end()) {
    errno = EINVAL;
    return -1;
  }
  mappings.erase(it);
  return 0;
}

int gp2x_ioctl(int fd, unsigned long request, void *arg) {
  std::lock_guard<std::mutex> lock(table_mu);
  const OpenDev *d = find_dev(fd);
  if (!d) {
    errno = EBADF;
    return -1;
  }
  // Errors are checked in a fixed order: unknown descriptor (EBADF), then /dev/mem or any other
  // request (ENOTTY), then the injected fault (EIO), then a null arg (EFAULT).
  if (d->kind == DEV_MEM || request != FBIOGET_FSCREENINFO) {
    errno = ENOTTY;
    return -1;
  }
  int n = d->kind == DEV_FB0 ? 0 : 1;
  if (fault_mask & (n ? F_FB1_INFO : F_FB0_INFO)) {
    errno = EIO;
    return -1;
  }
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  fb_fix_screeninfo info;
  std::memset(&info, 0, sizeof info);
  std::snprintf(info.id, sizeof info.id, "MMSP2 fb%d", n);
  info.smem_start = fb_start(n);
  info.smem_len = FB_LEN;
  info.type = FB_TYPE_PACKED_PIXELS;
  info.visual = FB_VISUAL_TRUECOLOR;
  info.line_length = FB_LINE;
  std::memcpy(arg, &info, sizeof info);
  return 0;
}

// An address outside the blocks, or a width other than 1, 2 or 4, aborts the process. I/O and
// blitter accesses go to their device handlers under device_mutex; video memory is copied as is,
// in host byte order.
uint32_t gp2x_sim_load(const volatile void *addr, int bytes) {
  uint32_t off;
  const Block *b = block_of_host(addr, static_cast<size_t>(bytes), &off);
  if (!b || (bytes != 1 && bytes != 2 && bytes != 4)) {
    std::fprintf(stderr, "gp2x-sim: load of %d bytes at %p outside the console's memory\n",
                 bytes, const_cast<const void *>(addr));
    std::abort();
  }
  std::lock_guard<std::mutex> lock(device_mutex());
  if (b == &blocks[IO]) return io_load(off, bytes);
  if (b == &blocks[BLIT]) return blit_load(off, bytes);
  uint32_t v = 0;
  std::memcpy(&v, b->host + off, static_cast<size_t>(bytes));
  return v;
}

void gp2x_sim_store(volatile void *addr, uint32_t value, int bytes) {
  uint32_t off;
  const Block *b = block_of_host(addr, static_cast<size_t>(bytes), &off);
  if (!b || (bytes != 1 && bytes != 2 && bytes != 4)) {
    std::fprintf(stderr, "gp2x-sim: store of %d bytes at %p outside the console's memory\n",
                 bytes, const_cast<const void *>(addr));
    std::abort();
  }
  std::lock_guard<std::mutex> lock(device_mutex());
  if (b == &blocks[IO]) return io_store(off, value, bytes);
  if (b == &blocks[BLIT]) return blit_store(off, value, bytes);
  std::memcpy(b->host + off, &value, static_cast<size_t>(bytes));
}

// The library's /dev/mem helpers, over the console.
static int mem_fd = -1;

// Idempotent; it returns 0 on success and 1 on failure, as the shutdown and map helpers below also
// do.
int __al_linux_init_memory(void) {
  if (mem_fd >= 0) return 0;
  mem_fd = gp2x_open("/dev/mem", O_RDWR | O_CLOEXEC);
  return mem_fd < 0 ? 1 : 0;
}

int __al_linux_shutdown_memory(void) {
  if (mem_fd < 0) return 1;
  gp2x_close(mem_fd);
  mem_fd = -1;
  return 0;
}

// If init was never called, mem_fd is -1 and gp2x_mmap fails with EBADF, so this returns 1 with
// data cleared.
int __al_linux_map_memory(struct MAPPED_MEMORY *info) {
  void *p = gp2x_mmap(nullptr, info->size, info->perms, MAP_SHARED, mem_fd, info->base);
  if (p == MAP_FAILED) {
    info->data = nullptr;
    return 1;
  }
  info->data = p;
  return 0;
}

// A null data pointer counts as already unmapped, and gp2x_munmap is not called.
int __al_linux_unmap_memory(struct MAPPED_MEMORY *info) {
  if (!info->data) return 0;
  if (gp2x_munmap(info->data, info->size) != 0) return 1;
  info->data = nullptr;
  return 0;
}

// The mask is replaced only when every name parses, so a list with an unknown name leaves the
// previous faults in force.
int gp2x_sim_set_faults(const char *list) {
  unsigned mask;
  std::string bad;
  if (!parse_faults(list, &mask, &bad)) return -1;
  set_fault_mask(mask);
  return 0;
}

int gp2x_sim_open_descriptors(void) {
  std::lock_guard<std::mutex> lock(table_mu);
  return static_cast<int>(open_devs.size());
}

// Asks the host with F_GETFD for each descriptor in the table; a descriptor the host reports as
// invalid is not counted.
int gp2x_sim_inheritable_descriptors(void) {
  std::lock_guard<std::mutex> lock(table_mu);
  int n = 0;
  for (const OpenDev &d : open_devs) {
    int fl = fcntl(d.fd, F_GETFD);
    if (fl >= 0 && !(fl & FD_CLOEXEC)) ++n;
  }
  return n;
}

int gp2x_sim_live_mappings(void) {
  std::lock_guard<std::mutex> lock(table_mu);
  return static_cast<int>(mappings.size());
}

void *gp2x_sim_phys(uint32_t phys, size_t len) { return host_of_phys(phys, len); }

// Out-of-range addresses read as 0 instead of aborting; a width other than 1, 2 or 4 inside a
// block still aborts in gp2x_sim_load.
uint32_t gp2x_sim_read(uint32_t phys, int bytes) {
  void *p = host_of_phys(phys, static_cast<uint64_t>(bytes));
  if (!p) return 0;
  return gp2x_sim_load(p, bytes);
}

// Writes outside every block are dropped without a message.
void gp2x_sim_write(uint32_t phys, uint32_t value, int bytes) {
  void *p = host_of_phys(phys, static_cast<uint64_t>(bytes));
  if (p) gp2x_sim_store(p, value, bytes);
}

}  // extern "C"
