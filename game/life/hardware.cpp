// The console's one-time set-up: two control registers of the I/O block and
// one do-nothing blitter operation run to completion.
#include "hardware.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <allegro/platform/aintlnx.h>
#include <fcntl.h>
#include <sys/mman.h>

#include "gp2x_io.h"

namespace {

// The I/O block's two control registers.
const unsigned REG_0904 = 0x0904;
const unsigned REG_090A = 0x090A;

// The blitter's registers.
const unsigned BLIT_DST_CTRL = 0x00;
const unsigned BLIT_DST_ADDR = 0x04;
const unsigned BLIT_SRC_CTRL = 0x0C;
const unsigned BLIT_PAT_CTRL = 0x20;
const unsigned BLIT_SIZE = 0x2C;
const unsigned BLIT_CTRL = 0x30;
const unsigned BLIT_STATUS = 0x34;

}  // namespace

// On a failure everything taken so far is given back.
int setup_hardware() {
  static volatile void *gp2x_memregl = nullptr;
  static MAPPED_MEMORY mmsp2_blit;

  // Close-on-exec: the menu program started at the hand-over must not
  // inherit a read-write /dev/mem.
  int fd = gp2x_open("/dev/mem", O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;

  void *io = gp2x_mmap(nullptr, GP2X_IO_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, GP2X_IO_PHYS);
  if (io == MAP_FAILED) {
    gp2x_close(fd);
    return 0;
  }
  gp2x_memregl = io;

  gp2x_reg16(gp2x_memregl, REG_090A) = 0xFFFF;
  gp2x_reg16(gp2x_memregl, REG_0904) |= 0x0400;

  mmsp2_blit.base = GP2X_BLIT_PHYS;
  mmsp2_blit.size = GP2X_BLIT_SIZE;
  mmsp2_blit.perms = PROT_READ | PROT_WRITE;
  void *blit = gp2x_mmap(nullptr, mmsp2_blit.size, mmsp2_blit.perms, MAP_SHARED, fd, mmsp2_blit.base);
  if (blit == MAP_FAILED) {
    gp2x_munmap(io, GP2X_IO_SIZE);
    gp2x_memregl = nullptr;
    gp2x_close(fd);
    return 0;
  }
  mmsp2_blit.data = blit;

  gp2x_reg32(blit, BLIT_DST_CTRL) = 0x60;
  gp2x_reg32(blit, BLIT_DST_ADDR) = GP2X_VIDMEM_PHYS;
  gp2x_reg32(blit, BLIT_SRC_CTRL) = 0x100;
  gp2x_reg32(blit, BLIT_PAT_CTRL) = 0;
  gp2x_reg32(blit, BLIT_SIZE) = 0x10008;
  gp2x_reg32(blit, BLIT_CTRL) = 0x7AA;
  gp2x_reg32(blit, BLIT_STATUS) = 1;
  while (gp2x_reg32(blit, BLIT_STATUS) & 1) {
  }

  gp2x_munmap(mmsp2_blit.data, mmsp2_blit.size);
  return 1;
}
