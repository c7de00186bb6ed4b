// What the parts of the simulated console share among themselves.
#ifndef SIM_INTERNAL_H
#define SIM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "gp2x_sim.h"

namespace gp2x_sim {

// One block of the console's physical memory, kept in a host buffer.
struct Block {
  uint32_t phys;
  uint32_t size;
  unsigned char *host;
};

enum BlockId { VRAM, IO, BLIT, BLOCKS };
const Block &block(BlockId id);

// The block holding the host range [p, p + n), with the offset of p in it;
// nullptr when the range is not inside one block.
const Block *block_of_host(const volatile void *p, size_t n, uint32_t *offset);

// Guards the registers, the palette port and the blitter.
std::mutex &device_mutex();

// Register behaviour (devices.cpp); called with device_mutex held.
uint32_t io_load(uint32_t off, int bytes);
void io_store(uint32_t off, uint32_t value, int bytes);
uint32_t blit_load(uint32_t off, int bytes);
void blit_store(uint32_t off, uint32_t value, int bytes);
void reset_devices();
uint32_t palette_entry(int i);

// Power-on: the first open of /dev/mem. Reads the settings, checks the
// script and starts the console's thread; bad settings end the process.
void power_on();
int64_t ns_since_power_on();  // 0 before power-on

// Injected faults.
enum Fault : unsigned {
  F_MEM = 1u << 0,
  F_MAP_GPIO = 1u << 1,
  F_MAP_BLIT = 1u << 2,
  F_MAP_VRAM = 1u << 3,
  F_FB0 = 1u << 4,
  F_FB1 = 1u << 5,
  F_FB0_INFO = 1u << 6,
  F_FB1_INFO = 1u << 7,
  F_FB0_MAP = 1u << 8,
  F_FB1_MAP = 1u << 9,
};
void set_fault_mask(unsigned mask);
// Parses "a,b,..." into a mask; false with the unknown word in *bad.
bool parse_faults(const char *list, unsigned *mask, std::string *bad);

// Inputs (input.cpp). Levels of the pin-level register of port p.
uint16_t pin_level(int port);
void reset_inputs();
// The sources of held inputs: the test interface, the host keys, the script.
enum Source { SRC_DIRECT, SRC_KEYS, SRC_SCRIPT, SOURCES };
void input_set_button(Source s, int button, bool held);
void input_set_stick(Source s, int dir);
// The keys' changes go through the latch: applied in order, each one only
// once the state before it has been read through port M (each is seen by
// one poll). Changes are settled when the pins are read, the only time they
// can be seen.
void queue_button(Source s, int button, bool held, int64_t at_ns);
void queue_stick(Source s, int dir, int64_t at_ns);

// One command of an input script.
struct Command {
  enum Kind { PRESS, RELEASE, STICK, SHOT, TAP, EXIT } kind;
  int64_t at_ms;
  unsigned buttons;  // PRESS, RELEASE, TAP: one bit per button
  int dir;           // STICK
  std::string file;  // SHOT
  int64_t ms;        // TAP: how long
  int code;          // EXIT
};
// Reads a script into commands ordered by time; false with
// "FILE:LINE: ... 'WORD'" in *msg.
bool parse_script(const char *path, std::vector<Command> *out, std::string *msg);
// Queues all of a script's presses, releases and stick moves at once, for
// the latch: each waits for its time, for two reads of the state before it
// in its own button or the stick, and for every change of an earlier time.
void queue_script(const std::vector<Command> &script);

// GP2X_SIM_TIME's value: digits only (fixed_time.cpp).
bool fixed_time(const char *text, time_t *seconds);

// The console's thread (console.cpp).
void start_thread(bool window, bool script);

// What the LCD picture is made from (lcd.cpp): the display registers, the
// palette and, row by row, the bytes of video memory the picture covers
// (zero where a row reaches past video memory).
struct LcdSource {
  bool taken = false;
  uint16_t format = 0, line = 0;
  uint32_t start = 0;
  uint32_t pal[256] = {};
  unsigned char rows[GP2X_SIM_LCD_H][2 * GP2X_SIM_LCD_W] = {};
};
// Takes what the LCD is made from now into *s; true when it differs from
// what *s held (always the first time). The program writes its pixels
// straight into mapped video memory, unseen by the devices: the rows are
// compared, not counted.
bool lcd_take(LcdSource *s);

// The LCD picture: 320x240, 3 bytes per pixel, row by row; of a source
// taken, or of what the LCD shows now.
void lcd_picture(const LcdSource &s, unsigned char *rgb);
void lcd_picture(unsigned char *rgb);
bool write_png(const char *path, const unsigned char *rgb, std::string *why);

}  // namespace gp2x_sim

#endif
