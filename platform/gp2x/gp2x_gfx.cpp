// The handheld's graphics driver: a linear 320x240 screen at 8 or 16 bits
// over the MMSP2's frame buffer, with fills and video-memory copies done by
// the 2D blitter.
#include "gp2x.h"

#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <linux/fb.h>

namespace {

// Blitter registers, by byte offset.
enum {
  BLIT_DST_CTRL = 0x00,
  BLIT_DST_ADDR = 0x04,
  BLIT_DST_STRIDE = 0x08,
  BLIT_SRC_CTRL = 0x0C,
  BLIT_SRC_ADDR = 0x10,
  BLIT_SRC_STRIDE = 0x14,
  BLIT_PAT_CTRL = 0x20,
  BLIT_FG_COLOR = 0x24,
  BLIT_BG_COLOR = 0x28,
  // Packs the width into the low 16 bits and the height into the high 16, as the workers write it.
  BLIT_SIZE = 0x2C,
  BLIT_CTRL = 0x30,
  // Bit 0 reads as set while an operation runs; writing 1 starts one.
  BLIT_STATUS = 0x34,
};

const char gp2x_gfx_description[] = "GP2X/MMSP2 graphics";

// Set by gp2x_gfx_init. vw is the line length in pixels of every bitmap in video memory, and so
// sets every stride the blitter is given.
int gp2x_gfx_w, gp2x_gfx_h;
int gp2x_gfx_vw, gp2x_gfx_vh;
int gp2x_gfx_depth;
struct MAPPED_MEMORY gp2x_vidmem;
// A copy of all 256 entries, since gp2x_gfx_set_palette rewrites every hardware entry on each
// call.
PALETTE palette;
// Both frame-buffer devices are opened together; -1 marks a closed one.
int fbfd[2] = { -1, -1 };
struct fb_fix_screeninfo fbfixinfo[2];
// The handheld's kernel fills in its 68-byte record (32-bit longs); the
// size in memory must be the same under the old ARM ABI.
static_assert(sizeof(long) != 4 ||
                  (sizeof(fb_fix_screeninfo) == 68 && offsetof(fb_fix_screeninfo, smem_len) == 20),
              "fb_fix_screeninfo is not the kernel's layout");
void *fbaddr[2];
// gp2x_gfx_openfb overwrites index 7, the digit, with the device number; the 9 bytes include the
// terminator.
char path[9] = "/dev/fb0";
char gp2x_gfx_desc[256];

// Taken from _screen_vtable before init replaces those entries; they draw any source that is not
// in video memory.
void (*orig_draw_sprite)(BITMAP *bmp, BITMAP *sprite, int x, int y);
void (*orig_masked_blit)(BITMAP *source, BITMAP *dest, int source_x, int source_y,
                         int dest_x, int dest_y, int width, int height);

// 8 bits give 1 byte and 16 bits give 2.
int bytes_per_pixel() { return (gp2x_gfx_depth + 7) / 8; }

gp2x_reg32 blit_reg(unsigned offset) { return gp2x_reg32(__allegro_linux_mmsp2_blit_base, offset); }

// The text of a failure that names the device path.
void set_error_with_path(const char *format) {
  // format must hold one %s for the path; both strings are converted from ASCII into the current
  // encoding.
  char fmt[128], p[32];
  uszprintf(allegro_error, ALLEGRO_ERROR_SIZE, uconvert_ascii(format, fmt), uconvert_ascii(path, p));
}

// ---------------------------------------------------------------- blitter

void blit_wait() {
  // Spins with no timeout until the blitter clears bit 0.
  while (blit_reg(BLIT_STATUS).load() & 1) {
  }
}

// Waits before and after the start, so the call returns only once the operation has finished and
// the registers can be rewritten.
void blit_start() {
  blit_wait();
  blit_reg(BLIT_STATUS) = 1;
  blit_wait();
}

// An operation that leaves the frame buffer as it is; run after each
// accelerated operation.
void dummy_blit() {
  // The size word asks for 8 pixels by 1 line at the start of video memory.
  blit_wait();
  blit_reg(BLIT_DST_CTRL) = 0x60;
  blit_reg(BLIT_DST_ADDR) = GP2X_VIDMEM_PHYS;
  blit_reg(BLIT_SRC_CTRL) = 0x100;
  blit_reg(BLIT_PAT_CTRL) = 0;
  blit_reg(BLIT_SIZE) = 0x00010008;
  blit_reg(BLIT_CTRL) = 0x7AA;
  blit_reg(BLIT_STATUS) = 1;
  blit_wait();
}

// Physical address of pixel (x, y) of a bitmap in video memory.
uint32_t phys_addr(BITMAP *bmp, int x, int y) {
  // Works for sub-bitmaps too, because their line pointers lie inside the video mapping. For
  // example, at 16 bits, a line starting 6400 bytes in and x = 3 gives GP2X_VIDMEM_PHYS + 6406.
  uintptr_t offset = reinterpret_cast<uintptr_t>(bmp->line[y]) -
                     reinterpret_cast<uintptr_t>(gp2x_vidmem.data);
  return static_cast<uint32_t>(GP2X_VIDMEM_PHYS + offset + x * bytes_per_pixel());
}

// A bitmap of one line has no second line pointer to measure; every
// bitmap in video memory has the virtual screen's line length.
int32_t line_stride(BITMAP *bmp) {
  // A height below 2 leaves only line[0] to read.
  if (bmp->h < 2)
    return static_cast<int32_t>(gp2x_gfx_vw * bytes_per_pixel());
  return static_cast<int32_t>(bmp->line[1] - bmp->line[0]);
}

void gp2x_gfx_blit_to_self_worker(BITMAP *source, BITMAP *dest, int source_x, int source_y,
                                  int dest_x, int dest_y, int width, int height, int masked) {
  const int b = bytes_per_pixel();
  uint32_t s = phys_addr(source, source_x, source_y);
  uint32_t d = phys_addr(dest, dest_x, dest_y);
  int32_t s_stride = line_stride(source);
  int32_t d_stride = line_stride(dest);
  // Only the low 16 bits of the mask colour are used; when masked they go into the top half of the
  // control word.
  uint32_t key = static_cast<uint32_t>(source->vtable->mask_color) & 0xFFFF;
  uint32_t ctrl;

  // Equal addresses take the backward branch too.
  if (s > d) {
    ctrl = masked ? ((key << 16) | 0xFCC) : 0x7CC;
  } else {
    // Backward from the last pixel, so that an overlapping copy reads
    // every source pixel before it is overwritten.
    s += (height - 1) * s_stride + (width - 1) * b;
    // Example: 8 bits, width 4, height 2, stride 320: both addresses move on by 320 + 3 to the
    // last pixel, and the strides become -320.
    d += (height - 1) * d_stride + (width - 1) * b;
    s_stride = -s_stride;
    d_stride = -d_stride;
    ctrl = masked ? ((key << 16) | 0xCCC) : 0x4CC;
  }

  uint32_t bits16 = (b == 2) ? 0x20 : 0;
  // The blitter takes a word address plus the byte within the word in bits 3 and 4. d = base +
  // 0x1003 gives d_ctrl 24 and the address base + 0x1000. In the backward case this is the last
  // pixel's byte.
  uint32_t d_ctrl = (d % 4) * 8 + bits16;
  uint32_t s_ctrl = (s % 4) * 8 + bits16 + 0x180;

  blit_wait();
  blit_reg(BLIT_DST_CTRL) = d_ctrl;
  blit_reg(BLIT_DST_ADDR) = d & ~3u;
  blit_reg(BLIT_DST_STRIDE) = static_cast<uint32_t>(d_stride);
  blit_reg(BLIT_SRC_CTRL) = s_ctrl;
  blit_reg(BLIT_SRC_ADDR) = s & ~3u;
  blit_reg(BLIT_SRC_STRIDE) = static_cast<uint32_t>(s_stride);
  blit_reg(BLIT_PAT_CTRL) = 0;
  blit_reg(BLIT_SIZE) = static_cast<uint32_t>(width) | (static_cast<uint32_t>(height) << 16);
  blit_reg(BLIT_CTRL) = ctrl;
  // Every accelerated operation is followed by dummy_blit.
  blit_start();
  dummy_blit();
}

// x2 and y2 are inclusive and are not clipped here; the callers clip. Depths other than 8 and 16
// draw nothing.
void gp2x_gfx_rectfill_worker(BITMAP *bmp, int x1, int y1, int x2, int y2, int color) {
  // The byte offset within the first word comes from the address, as for
  // the copies: on the screen that is the column's, and a sub-bitmap that
  // starts inside a word still fills from its own first pixel.
  uint32_t addr, d_ctrl, stride;
  if (gp2x_gfx_depth == 8) {
    addr = phys_addr(bmp, x1, y1);
    d_ctrl = (addr % 4) * 8;
    // The stride is the virtual screen's line length, whatever bitmap is filled, since all bitmaps
    // in video memory share it.
    stride = gp2x_gfx_vw;
  } else if (gp2x_gfx_depth == 16) {
    addr = phys_addr(bmp, x1, y1);
    d_ctrl = 0x20 + (addr % 4) * 8;
    stride = gp2x_gfx_vw * 2;
  } else {
    return;
  }

  blit_wait();
  blit_reg(BLIT_DST_CTRL) = d_ctrl;
  blit_reg(BLIT_DST_ADDR) = addr & ~3u;
  blit_reg(BLIT_DST_STRIDE) = stride;
  blit_reg(BLIT_PAT_CTRL) = 0x30;
  blit_reg(BLIT_FG_COLOR) = static_cast<uint32_t>(color);
  blit_reg(BLIT_BG_COLOR) = static_cast<uint32_t>(color);
  // Inclusive corners: x1 = 0 and x2 = 319 give a width of 320.
  blit_reg(BLIT_SIZE) = static_cast<uint32_t>(x2 - x1 + 1) | (static_cast<uint32_t>(y2 - y1 + 1) << 16);
  blit_reg(BLIT_CTRL) = 0x3F0;
  blit_start();
  dummy_blit();
}

// Leaves a <= b, swapping only when b is smaller.
template <typename T>
void order(T &a, T &b) {
  if (b < a) {
    T t = a;
    a = b;
    b = t;
  }
}

// ------------------------------------------------------ drawing operations

void gp2x_gfx_hline(BITMAP *bmp, int x1, int y, int x2, int color) {
  // cr and cb are one past the clip, so the last drawable column is cr - 1. With the clip off the
  // coordinates go to the blitter as given.
  order(x1, x2);
  if (bmp->clip) {
    if (y < bmp->ct || y >= bmp->cb)
      return;
    if (x1 < bmp->cl) x1 = bmp->cl;
    if (x2 > bmp->cr - 1) x2 = bmp->cr - 1;
    if (x2 < x1)
      return;
  }
  gp2x_gfx_rectfill_worker(bmp, x1, y, x2, y, color);
}

void gp2x_gfx_vline(BITMAP *bmp, int x, int y1, int y2, int color) {
  order(y1, y2);
  if (bmp->clip) {
    if (x < bmp->cl || x >= bmp->cr)
      return;
    if (y1 < bmp->ct) y1 = bmp->ct;
    if (y2 > bmp->cb - 1) y2 = bmp->cb - 1;
    if (y2 < y1)
      return;
  }
  gp2x_gfx_rectfill_worker(bmp, x, y1, x, y2, color);
}

// Clips each axis in turn and gives up as soon as either is empty.
void gp2x_gfx_rectfill(BITMAP *bmp, int x1, int y1, int x2, int y2, int color) {
  order(x1, x2);
  order(y1, y2);
  if (bmp->clip) {
    if (x1 < bmp->cl) x1 = bmp->cl;
    if (x2 > bmp->cr - 1) x2 = bmp->cr - 1;
    if (x2 < x1)
      return;
    if (y1 < bmp->ct) y1 = bmp->ct;
    if (y2 > bmp->cb - 1) y2 = bmp->cb - 1;
    if (y2 < y1)
      return;
  }
  gp2x_gfx_rectfill_worker(bmp, x1, y1, x2, y2, color);
}

// Fills the whole bitmap whatever its clip.
void gp2x_gfx_clear_to_color(BITMAP *bmp, int color) {
  gp2x_gfx_rectfill_worker(bmp, 0, 0, bmp->w - 1, bmp->h - 1, color);
}

// Serves blit_to_self and both of its directional entries; the worker picks the direction from the
// addresses.
void gp2x_gfx_blit_to_self(BITMAP *source, BITMAP *dest, int source_x, int source_y,
                           int dest_x, int dest_y, int width, int height) {
  gp2x_gfx_blit_to_self_worker(source, dest, source_x, source_y, dest_x, dest_y, width, height, 0);
}

void gp2x_gfx_masked_blit(BITMAP *source, BITMAP *dest, int source_x, int source_y,
                          int dest_x, int dest_y, int width, int height) {
  // The blitter reads only video memory, so only a source on the screen's vtable goes to it.
  if (source->vtable == &_screen_vtable)
    gp2x_gfx_blit_to_self_worker(source, dest, source_x, source_y, dest_x, dest_y, width, height, 1);
  else
    orig_masked_blit(source, dest, source_x, source_y, dest_x, dest_y, width, height);
}

// Pixels of the mask colour are skipped. With the clip on, x = -5, cl = 0 and a sprite 16 wide
// give sx = 5, width = 11 and x = 0.
void gp2x_gfx_draw_sprite(BITMAP *bmp, BITMAP *sprite, int x, int y) {
  if (sprite->vtable != &_screen_vtable) {
    orig_draw_sprite(bmp, sprite, x, y);
    return;
  }

  int width = sprite->w, height = sprite->h;
  int sx = 0, sy = 0;
  if (bmp->clip) {
    if (x < bmp->cl) {
      sx = bmp->cl - x;
      width -= sx;
      x = bmp->cl;
    }
    if (x + width > bmp->cr)
      width = bmp->cr - x;
    if (width <= 0)
      return;

    if (y < bmp->ct) {
      sy = bmp->ct - y;
      height -= sy;
      y = bmp->ct;
    }
    if (y + height > bmp->cb)
      height = bmp->cb - y;
    if (height <= 0)
      return;
  }
  gp2x_gfx_blit_to_self_worker(sprite, bmp, sx, sy, x, y, width, height, 1);
}

// ------------------------------------------------------------ the driver

int gp2x_gfx_openfb(int n) {
  // Selects /dev/fbn.
  path[7] = static_cast<char>('0' + n);

  // Each failure below releases what this call already took, sets fbfd[n] back to -1 and names the
  // path in the error.
  fbfd[n] = gp2x_open(path, O_RDWR | O_CLOEXEC);
  if (fbfd[n] < 0) {
    set_error_with_path("GP2X gfx driver failed to open %s");
    return -1;
  }

  if (gp2x_ioctl(fbfd[n], FBIOGET_FSCREENINFO, &fbfixinfo[n]) != 0) {
    gp2x_close(fbfd[n]);
    fbfd[n] = -1;
    set_error_with_path("GP2X gfx driver failed to get fixed screen info on %s");
    return -1;
  }

  // Maps the device's whole smem_len, which gp2x_gfx_closefb unmaps with the same length.
  fbaddr[n] = gp2x_mmap(NULL, fbfixinfo[n].smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fbfd[n], 0);
  if (fbaddr[n] == MAP_FAILED) {
    fbaddr[n] = NULL;
    gp2x_close(fbfd[n]);
    fbfd[n] = -1;
    set_error_with_path("GP2X gfx driver failed to mmap %s");
    return -1;
  }
  return 0;
}

// Expects device n to be open.
void gp2x_gfx_closefb(int n) {
  gp2x_munmap(fbaddr[n], fbfixinfo[n].smem_len);
  fbaddr[n] = NULL;
  gp2x_close(fbfd[n]);
  fbfd[n] = -1;
}

void gp2x_gfx_vsync() {
  // Waits for bit 4 of port B to go high and then low, so it returns at a falling edge even when
  // called during a high phase. Neither wait has a timeout.
  gp2x_reg16 sync = gp2x_io_reg(GP2X_REG_PINS + 2 * 1);   // port B, bit 4
  while (!(sync.load() & 0x10)) {
  }
  while (sync.load() & 0x10) {
  }
}

// 6-bit component to 8 bits: 0 -> 0, 32 -> 130, 63 -> 255.
uint32_t expand6(unsigned char c) { return ((c << 2) | (c >> 4)) & 0xFF; }

// from and to pick which entries of the copy change. The hardware always receives all PAL_SIZE
// entries, with the index set to 0 once.
void gp2x_gfx_set_palette(const RGB *p, int from, int to, int vsync) {
  for (int i = from; i <= to; i++)
    palette[i] = p[i];

  if (vsync)
    gp2x_gfx_vsync();

  // The data register is 16 bits wide and only 16-bit aligned: each entry
  // goes as two stores, green and blue first, then red.
  gp2x_io_reg(GP2X_REG_PAL_INDEX) = 0;
  gp2x_reg16 data = gp2x_io_reg(GP2X_REG_PAL_DATA);
  for (int i = 0; i < PAL_SIZE; i++) {
    data = static_cast<uint16_t>((expand6(palette[i].g) << 8) | expand6(palette[i].b));
    data = static_cast<uint16_t>(expand6(palette[i].r));
  }
}

// x and y are capped so the visible window stays within the virtual screen.
int gp2x_gfx_scroll(int x, int y) {
  if (y > gp2x_gfx_vh - gp2x_gfx_h) y = gp2x_gfx_vh - gp2x_gfx_h;
  if (x > gp2x_gfx_vw - gp2x_gfx_w) x = gp2x_gfx_vw - gp2x_gfx_w;

  uint32_t addr = GP2X_VIDMEM_PHYS + static_cast<uint32_t>(gp2x_gfx_vw * y + x) * bytes_per_pixel();
  // Rounds the start down to a word. At 8 bits, x = 5 starts the display at x = 4.
  addr &= ~3u;

  if (_wait_for_vsync)
    gp2x_gfx_vsync();

  // Both start-address register pairs, A and B, get the same address.
  gp2x_io_reg(GP2X_REG_START_LO_A) = static_cast<uint16_t>(addr & 0xFFFF);
  gp2x_io_reg(GP2X_REG_START_HI_A) = static_cast<uint16_t>(addr >> 16);
  gp2x_io_reg(GP2X_REG_START_LO_B) = static_cast<uint16_t>(addr & 0xFFFF);
  gp2x_io_reg(GP2X_REG_START_HI_B) = static_cast<uint16_t>(addr >> 16);
  return 0;
}

// Two modes plus a zeroed terminator, hence three slots. A failed second allocation frees the
// first.
GFX_MODE_LIST *gp2x_gfx_fetch_mode_list() {
  GFX_MODE_LIST *list = static_cast<GFX_MODE_LIST *>(_AL_MALLOC(sizeof(GFX_MODE_LIST)));
  if (!list)
    return NULL;
  list->num_modes = 2;
  list->mode = static_cast<GFX_MODE *>(_AL_MALLOC(sizeof(GFX_MODE) * 3));
  if (!list->mode) {
    _AL_FREE(list);
    return NULL;
  }
  list->mode[0] = GFX_MODE{ 320, 240, 8 };
  list->mode[1] = GFX_MODE{ 320, 240, 16 };
  list->mode[2] = GFX_MODE{ 0, 0, 0 };
  return list;
}

BITMAP *gp2x_gfx_init(int w, int h, int v_w, int v_h, int depth) {
  ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, empty_string);

  // In a safe mode change, 320x240 is forced and an unsupported depth falls back to 8.
  if (_safe_gfx_mode_change) {
    if (depth != 8 && depth != 16) {
      set_color_depth(8);
      depth = 8;
    }
    if (v_w > 320) v_w = 320;
    if (v_h > 240) v_h = 240;
    w = 320;
    h = 240;
  }

  if (depth != 8 && depth != 16) {
    gp2x_set_error("GP2X only supports 8bpp or 16bpp");
    return NULL;
  }
  if (w != 320 || h != 240) {
    gp2x_set_error("GP2X only supports 320x240");
    return NULL;
  }
  const int bpp = (depth + 7) / 8;
  // Bytes for the larger of each visible and virtual size; 320x240 at 16 bits needs 153600.
  long long need = static_cast<long long>(v_w > w ? v_w : w) * (v_h > h ? v_h : h) * bpp;
  if (need > static_cast<long long>(GP2X_VIDMEM_SIZE)) {
    gp2x_set_error("Insufficient video memory");
    return NULL;
  }

  if (gp2x_gfx_openfb(0) != 0)
    return NULL;

  // The virtual size is raised to the visible size only after the memory test.
  if (v_w < w) v_w = w;
  if (v_h < h) v_h = h;

  // Each later failure undoes every earlier step: the frame buffers, then the video mapping.
  if (gp2x_gfx_openfb(1) != 0) {
    gp2x_gfx_closefb(0);
    return NULL;
  }

  gp2x_vidmem.base = GP2X_VIDMEM_PHYS;
  gp2x_vidmem.size = GP2X_VIDMEM_SIZE;
  gp2x_vidmem.perms = 3;
  if (__al_linux_map_memory(&gp2x_vidmem) != 0) {
    gp2x_set_error("gp2x: failed to map video memory");
    gp2x_gfx_closefb(0);
    gp2x_gfx_closefb(1);
    return NULL;
  }

  gp2x_gfx_w = w;
  gp2x_gfx_h = h;
  gp2x_gfx_vw = v_w;
  gp2x_gfx_vh = v_h;
  gp2x_gfx_depth = depth;
  gfx_gp2x.w = w;
  gfx_gp2x.h = h;
  gfx_gp2x.vid_mem = GP2X_VIDMEM_SIZE;

  // The screen bitmap covers the mapping from its start, with lines v_w * bpp bytes apart.
  BITMAP *screen_bmp = _make_bitmap(v_w, v_h, reinterpret_cast<uintptr_t>(gp2x_vidmem.data),
                                    &gfx_gp2x, depth, v_w * bpp);
  if (!screen_bmp) {
    gp2x_gfx_closefb(0);
    gp2x_gfx_closefb(1);
    __al_linux_unmap_memory(&gp2x_vidmem);
    // An error already set by _make_bitmap is kept.
    if (!ugetc(allegro_error))
      gp2x_set_error("Unable to create screen bitmap\n");
    return NULL;
  }

  // The palette stays black while memory is cleared and the format and line length change; the
  // default palette is loaded afterwards.
  gp2x_gfx_set_palette(black_palette, 0, PAL_SIZE - 1, 0);
  memset(gp2x_vidmem.data, 0, GP2X_VIDMEM_SIZE);

  // 8 bits write 0x2AB and 16 bits write 0x4AB, the value gp2x_gfx_exit restores.
  gp2x_io_reg(GP2X_REG_PIXFMT) = static_cast<uint16_t>(bpp * 0x200 + 0xAB);
  // Bytes per line: 320 at 16 bits gives 640, the value gp2x_gfx_exit restores.
  gp2x_io_reg(GP2X_REG_LINELEN) = static_cast<uint16_t>(v_w * bpp);

  gp2x_gfx_set_palette(default_palette, 0, PAL_SIZE - 1, 0);

  _screen_vtable.acquire = __al_linux_acquire_bitmap;
  _screen_vtable.release = __al_linux_release_bitmap;

  char desc[sizeof(gp2x_gfx_desc)];
  ustrzcpy(gp2x_gfx_desc, sizeof(gp2x_gfx_desc),
           uconvert(gp2x_gfx_description, U_ASCII, desc, U_CURRENT, sizeof(desc)));
  gfx_gp2x.desc = gp2x_gfx_desc;

  // 16-bit pixels are laid out 5-6-5: red at bit 11, green at 5, blue at 0.
  if (depth == 16) {
    _rgb_r_shift_16 = 11;
    _rgb_g_shift_16 = 5;
    _rgb_b_shift_16 = 0;
  }

  orig_draw_sprite = _screen_vtable.draw_sprite;
  orig_masked_blit = _screen_vtable.masked_blit;
  // Compared before draw_sprite is replaced. Afterwards the two entries would differ even where
  // draw_256_sprite had shared the original.
  const bool same_256 = _screen_vtable.draw_256_sprite == _screen_vtable.draw_sprite;
  _screen_vtable.hline = gp2x_gfx_hline;
  _screen_vtable.vline = gp2x_gfx_vline;
  _screen_vtable.rectfill = gp2x_gfx_rectfill;
  _screen_vtable.clear_to_color = gp2x_gfx_clear_to_color;
  _screen_vtable.masked_blit = gp2x_gfx_masked_blit;
  _screen_vtable.blit_to_self = gp2x_gfx_blit_to_self;
  _screen_vtable.blit_to_self_forward = gp2x_gfx_blit_to_self;
  _screen_vtable.blit_to_self_backward = gp2x_gfx_blit_to_self;
  _screen_vtable.draw_sprite = gp2x_gfx_draw_sprite;
  if (same_256)
    _screen_vtable.draw_256_sprite = gp2x_gfx_draw_sprite;

  // Set here and cleared again by gp2x_gfx_exit.
  gp2x_io_reg(GP2X_REG_CTRL_0904) |= 0x0400;
  gfx_capabilities |= GFX_HW_HLINE | GFX_HW_FILL | GFX_HW_VRAM_BLIT | GFX_HW_VRAM_BLIT_MASKED;
  gp2x_io_reg(GP2X_REG_CTRL_090A) = 0xFFFF;

  return screen_bmp;
}

// Undoes gp2x_gfx_init: black palette, cleared and unmapped memory, both devices closed, format,
// line length and the 0x0400 bit restored.
void gp2x_gfx_exit(BITMAP *) {
  gp2x_gfx_set_palette(black_palette, 0, PAL_SIZE - 1, 0);

  memset(gp2x_vidmem.data, 0, GP2X_VIDMEM_SIZE);
  __al_linux_unmap_memory(&gp2x_vidmem);

  gp2x_gfx_closefb(0);
  gp2x_gfx_closefb(1);

  gp2x_io_reg(GP2X_REG_PIXFMT) = 0x04AB;
  gp2x_io_reg(GP2X_REG_LINELEN) = 640;
  gp2x_io_reg(GP2X_REG_CTRL_0904) &= static_cast<uint16_t>(~0x0400);
}

}  // namespace

extern "C" {

// Only init, exit, scroll, vsync, set_palette and the mode list are supplied. w, h and vid_mem are
// filled in by gp2x_gfx_init.
GFX_DRIVER gfx_gp2x = {
  GP2X_DRIVER_ID,
  empty_string,
  empty_string,
  "GP2X",
  gp2x_gfx_init,
  gp2x_gfx_exit,
  gp2x_gfx_scroll,
  gp2x_gfx_vsync,
  gp2x_gfx_set_palette,
  NULL,   /* request_scroll */
  NULL,   /* poll_scroll */
  NULL,   /* enable_triple_buffer */
  NULL,   /* create_video_bitmap */
  NULL,   /* destroy_video_bitmap */
  NULL,   /* show_video_bitmap */
  NULL,   /* request_video_bitmap */
  NULL,   /* create_system_bitmap */
  NULL,   /* destroy_system_bitmap */
  NULL,   /* set_mouse_sprite */
  NULL,   /* show_mouse */
  NULL,   /* hide_mouse */
  NULL,   /* move_mouse */
  NULL,   /* drawing_mode */
  NULL,   /* save_video_state */
  NULL,   /* restore_video_state */
  NULL,   /* set_blender_mode */
  gp2x_gfx_fetch_mode_list,
  0, 0,   /* w, h */
  TRUE,   /* linear */
  0, 0,   /* bank_size, bank_gran */
  0,      /* vid_mem */
  0,      /* vid_phys_base */
  FALSE   /* windowed */
};

}
