// The MMSP2's registers as the program reaches them: the pin levels and
// the vertical-sync line, the palette port, the display registers and the
// 2D blitter, which runs an operation on video memory when it is started
// and then reads busy for a while. A register access whose address is not
// a multiple of its size would not reach the register on the ARM920T: it
// is refused and counted.
#include "gp2x_io.h"
#include "gp2x_sim.h"
#include "sim_internal.h"

#include <time.h>

#include <cstring>

namespace gp2x_sim {
namespace {

// I/O block offsets.
constexpr uint32_t PINS = 0x1180;      // pin levels, port p at PINS + 2p
constexpr int PORTS = 13;              // A to M
constexpr uint32_t PIXEL_FORMAT = 0x28DA;
constexpr uint32_t LINE_LENGTH = 0x290C;
constexpr uint32_t DISPLAY_START = 0x290E;  // four halves: lo, hi, lo, hi
constexpr uint32_t PAL_INDEX = 0x2958;
constexpr uint32_t PAL_DATA = 0x295A;
constexpr uint16_t VSYNC_BIT = 1u << 4;  // port B

// Blitter offsets.
constexpr uint32_t B_DST_CTRL = 0x00, B_DST_ADDR = 0x04, B_DST_STRIDE = 0x08;
constexpr uint32_t B_SRC_CTRL = 0x0C, B_SRC_ADDR = 0x10, B_SRC_STRIDE = 0x14;
constexpr uint32_t B_PAT_CTRL = 0x20, B_FG = 0x24, B_SIZE = 0x2C, B_CTRL = 0x30;
constexpr uint32_t B_STATUS = 0x34;

uint32_t palette[256];
int palette_pos;
bool palette_high;      // the next data store is an entry's high half
uint16_t palette_low;   // the low half (green, blue) already taken

unsigned long unaligned;

unsigned long blit_ops, blit_refusals, blit_busy_writes;
unsigned long busy_reads;  // status reads left that still see busy
constexpr int LOG = 256;
gp2x_sim_blit_record blit_log[LOG];
unsigned long blit_logged;  // records ever written; the ring holds the last LOG

unsigned char *io() { return block(IO).host; }
unsigned char *blit() { return block(BLIT).host; }

uint16_t io16(uint32_t off) {
  uint16_t v;
  std::memcpy(&v, io() + off, 2);
  return v;
}
void set_io16(uint32_t off, uint16_t v) { std::memcpy(io() + off, &v, 2); }

uint32_t blit32(uint32_t off) {
  uint32_t v;
  std::memcpy(&v, blit() + off, 4);
  return v;
}

// The sync line falls at every 1/60 s of the monotonic clock and stays low
// for the first sixteenth of the frame.
bool vsync_high() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t ns = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  int64_t phase = (ns % 1000000000) * 60 % 1000000000;
  return phase >= 1000000000 / 16;
}

// The 16-bit register at an even offset, as a load sees it.
uint16_t io_reg_load(uint32_t off) {
  if (off >= PINS && off < PINS + 2 * PORTS) {
    int port = static_cast<int>(off - PINS) / 2;
    uint16_t v = pin_level(port);
    if (port == 1) v = static_cast<uint16_t>(vsync_high() ? (v | VSYNC_BIT) : (v & ~VSYNC_BIT));
    return v;
  }
  return io16(off);
}

// The extent in bytes [lo, hi] that w x h pixels of b bytes touch from
// start, lines stride apart, pixels going right when forward.
void extent(int64_t start, int64_t stride, int64_t w, int64_t h, int b, bool forward, int64_t *lo,
            int64_t *hi) {
  int64_t first = start + (stride < 0 ? (h - 1) * stride : 0);
  int64_t last = start + (stride < 0 ? 0 : (h - 1) * stride);
  if (forward) {
    *lo = first;
    *hi = last + w * b - 1;
  } else {
    *lo = first - (w - 1) * b;
    *hi = last + b - 1;
  }
}

bool in_vram(int64_t lo, int64_t hi) {
  return lo >= GP2X_VIDMEM_PHYS && hi < static_cast<int64_t>(GP2X_VIDMEM_PHYS) + GP2X_VIDMEM_SIZE;
}

unsigned char *vram_at(int64_t phys) { return block(VRAM).host + (phys - GP2X_VIDMEM_PHYS); }

// n bytes of pixels of b bytes, each the low b bytes of colour.
void fill_line(unsigned char *p, uint32_t colour, int b, int64_t n) {
  if (b == 1 || (colour & 0xFF) == ((colour >> 8) & 0xFF)) {
    std::memset(p, static_cast<int>(colour & 0xFF), static_cast<size_t>(n));
    return;
  }
  std::memcpy(p, &colour, 2);
  for (int64_t done = 2; done < n; done *= 2)
    std::memcpy(p + done, p, static_cast<size_t>(done < n - done ? done : n - done));
}

// Runs the programmed operation at once, with the result of going pixel
// by pixel in the hardware's order: line j starts at the address + j x
// stride (negative strides climb), and along a line the pixels go right
// when control bit 8 is set, left from the given (last) pixel when it is
// clear. Pixel size is the destination's
// (control bit 5) for source and destination. Raster operations: 0xF0 fills
// with the foreground colour (solid pattern, pattern control 0x30), 0xCC
// copies the source, skipping source pixels equal to the key colour (bits
// 16-31) when bit 11 is set, 0xAA leaves everything as it is.
// Answers 0, or why it refused: 1, the rectangle reaches outside video
// memory; 2, an operation this blitter does not know. A refused operation
// writes nothing.
int run_blit() {
  const uint32_t dctl = blit32(B_DST_CTRL), sctl = blit32(B_SRC_CTRL);
  const uint32_t ctl = blit32(B_CTRL), size = blit32(B_SIZE);
  const int b = (dctl & 0x20) ? 2 : 1;
  const int64_t w = size & 0xFFFF, h = size >> 16;
  const int rop = static_cast<int>(ctl & 0xFF);
  const bool forward = (ctl & 0x100) != 0;
  const int64_t step = forward ? b : -b;
  // Addresses are word addresses; the control's bits 3-4 give the byte.
  const int64_t d0 = (blit32(B_DST_ADDR) & ~3u) + ((dctl >> 3) & 3);
  const int64_t s0 = (blit32(B_SRC_ADDR) & ~3u) + ((sctl >> 3) & 3);
  const int64_t dstride = static_cast<int32_t>(blit32(B_DST_STRIDE));
  const int64_t sstride = static_cast<int32_t>(blit32(B_SRC_STRIDE));

  if (rop == 0xAA) return 0;
  if (rop != 0xF0 && rop != 0xCC) return 2;
  if (rop == 0xF0 && blit32(B_PAT_CTRL) != 0x30) return 2;
  if (w == 0 || h == 0) return 0;

  int64_t lo, hi;
  extent(d0, dstride, w, h, b, forward, &lo, &hi);
  if (!in_vram(lo, hi)) return 1;
  if (rop == 0xCC) {
    extent(s0, sstride, w, h, b, forward, &lo, &hi);
    if (!in_vram(lo, hi)) return 1;
  }

  // A line covers w x b bytes from its leftmost byte; whole lines are
  // written at once where that gives the same bytes as pixel order.
  const int64_t row_bytes = w * b;
  const int64_t left = forward ? 0 : -(w - 1) * b;
  if (rop == 0xF0) {
    const uint32_t fg = blit32(B_FG);
    for (int64_t y = 0; y < h; ++y) fill_line(vram_at(d0 + y * dstride + left), fg, b, row_bytes);
    return 0;
  }
  const bool keyed = (ctl & 0x800) != 0;
  const uint32_t key = (ctl >> 16) & (b == 2 ? 0xFFFF : 0xFF);
  for (int64_t y = 0; y < h; ++y) {
    const int64_t s = s0 + y * sstride, d = d0 + y * dstride;
    // Pixel order reads each source pixel before any later write, as
    // memmove does, unless the line writes ahead of where it still reads.
    const bool ahead = forward ? (d > s && d < s + row_bytes) : (d < s && d > s - row_bytes);
    if (!keyed && !ahead) {
      std::memmove(vram_at(d + left), vram_at(s + left), static_cast<size_t>(row_bytes));
      continue;
    }
    for (int64_t x = 0; x < w; ++x) {
      uint32_t px = 0;
      std::memcpy(&px, vram_at(s + x * step), b);
      if (keyed && px == key) continue;
      std::memcpy(vram_at(d + x * step), &px, b);
    }
  }
  return 0;
}

// The picture is written at the start; the status then reads busy for one
// read, and one more for every 1024 pixels of an operation it performs.
void start_blit() {
  gp2x_sim_blit_record &r = blit_log[blit_logged % LOG];
  for (int i = 0; i < GP2X_SIM_BLIT_REGS; ++i) r.reg[i] = blit32(4 * i);
  r.refused = run_blit();
  ++blit_logged;
  ++blit_ops;
  if (r.refused) ++blit_refusals;
  const uint32_t size = blit32(B_SIZE);
  busy_reads = 1;
  if (!r.refused) busy_reads += static_cast<unsigned long>((size & 0xFFFF) * uint64_t{size >> 16} / 1024);
}

bool aligned(uint32_t off, int bytes) {
  if (off % static_cast<uint32_t>(bytes) == 0) return true;
  ++unaligned;
  return false;
}

// One 16-bit register store at an even offset.
void io_reg_store(uint32_t off, uint16_t v) {
  if (off == PAL_DATA) {
    if (!palette_high) {
      palette_low = v;
    } else {
      palette[palette_pos] = static_cast<uint32_t>(v & 0xFF) << 16 | palette_low;
      palette_pos = (palette_pos + 1) & 0xFF;
    }
    palette_high = !palette_high;
    return;
  }
  set_io16(off, v);
  if (off == PAL_INDEX) {
    palette_pos = v & 0xFF;
    palette_high = false;
  }
}

struct PowerOnValues {
  PowerOnValues() { reset_devices(); }
} power_on_values;

}  // namespace

void reset_devices() {
  std::memset(block(IO).host, 0, GP2X_IO_SIZE);
  std::memset(block(BLIT).host, 0, GP2X_BLIT_SIZE);
  std::memset(block(VRAM).host, 0, GP2X_VIDMEM_SIZE);
  for (uint32_t i = 0; i < 4; i += 2) {
    set_io16(DISPLAY_START + 2 * i, static_cast<uint16_t>(GP2X_VIDMEM_PHYS & 0xFFFF));
    set_io16(DISPLAY_START + 2 * i + 2, static_cast<uint16_t>(GP2X_VIDMEM_PHYS >> 16));
  }
  set_io16(PIXEL_FORMAT, 0x04AB);
  set_io16(LINE_LENGTH, 640);
  std::memset(palette, 0, sizeof palette);
  palette_pos = 0;
  palette_high = false;
  palette_low = 0;
  unaligned = 0;
  blit_ops = blit_refusals = blit_logged = blit_busy_writes = busy_reads = 0;
}

uint32_t palette_entry(int i) { return palette[i & 0xFF]; }

// A byte is half of one register; a word is two registers, the lower
// address first.
uint32_t io_load(uint32_t off, int bytes) {
  if (!aligned(off, bytes)) return 0;
  if (bytes == 1) return (io_reg_load(off & ~1u) >> (8 * (off & 1))) & 0xFF;
  uint32_t v = io_reg_load(off);
  if (bytes == 4) v |= static_cast<uint32_t>(io_reg_load(off + 2)) << 16;
  return v;
}

void io_store(uint32_t off, uint32_t value, int bytes) {
  if (!aligned(off, bytes)) return;
  if (bytes == 1) {
    uint16_t r = io16(off & ~1u);
    int shift = 8 * (off & 1);
    r = static_cast<uint16_t>((r & ~(0xFF << shift)) | (value & 0xFF) << shift);
    io_reg_store(off & ~1u, r);
    return;
  }
  io_reg_store(off, static_cast<uint16_t>(value));
  if (bytes == 4) io_reg_store(off + 2, static_cast<uint16_t>(value >> 16));
}

// Status bit 0 reads 1 while busy; every read of it counts.
uint32_t blit_load(uint32_t off, int bytes) {
  if (!aligned(off, bytes)) return 0;
  uint32_t v = 0;
  std::memcpy(&v, blit() + off, static_cast<size_t>(bytes));
  if (off <= B_STATUS && off + bytes > B_STATUS && busy_reads) {
    --busy_reads;
    v |= 1u << (8 * (B_STATUS - off));
  }
  return v;
}

// A store while busy is a fault: counted, and the running operation keeps
// its registers.
void blit_store(uint32_t off, uint32_t value, int bytes) {
  if (!aligned(off, bytes)) return;
  if (busy_reads) {
    ++blit_busy_writes;
    return;
  }
  std::memcpy(blit() + off, &value, static_cast<size_t>(bytes));
  if (off <= B_STATUS && off + bytes > B_STATUS) {
    uint32_t status = blit32(B_STATUS);
    if (status & 1) start_blit();
    status &= ~1u;  // bit 0 is the busy flag, not a store
    std::memcpy(blit() + B_STATUS, &status, 4);
  }
}

}  // namespace gp2x_sim

using namespace gp2x_sim;

extern "C" {

unsigned long gp2x_sim_blit_ops(void) {
  std::lock_guard<std::mutex> lock(device_mutex());
  return blit_ops;
}

unsigned long gp2x_sim_blit_refusals(void) {
  std::lock_guard<std::mutex> lock(device_mutex());
  return blit_refusals;
}

unsigned long gp2x_sim_blit_busy_writes(void) {
  std::lock_guard<std::mutex> lock(device_mutex());
  return blit_busy_writes;
}

int gp2x_sim_blit_busy(void) {
  std::lock_guard<std::mutex> lock(device_mutex());
  return busy_reads ? 1 : 0;
}

unsigned long gp2x_sim_unaligned_accesses(void) {
  std::lock_guard<std::mutex> lock(device_mutex());
  return unaligned;
}

int gp2x_sim_blit_history(struct gp2x_sim_blit_record *out, int max) {
  std::lock_guard<std::mutex> lock(device_mutex());
  unsigned long kept = blit_logged < LOG ? blit_logged : LOG;
  int n = max < static_cast<int>(kept) ? max : static_cast<int>(kept);
  if (n < 0) n = 0;
  for (int i = 0; i < n; ++i) out[i] = blit_log[(blit_logged - n + i) % LOG];
  return n;
}

uint32_t gp2x_sim_palette(int i) {
  std::lock_guard<std::mutex> lock(device_mutex());
  return palette_entry(i);
}

}  // extern "C"
