/* The simulated console as tests and tools see it: reset, the controls,
   the counters, the LCD picture and the physical memory. */
#ifndef GP2X_SIM_H
#define GP2X_SIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GP2X_SIM_LCD_W 320
#define GP2X_SIM_LCD_H 240

/* The eleven buttons, in the joystick driver's order. */
enum gp2x_sim_button {
  GP2X_SIM_B, GP2X_SIM_X, GP2X_SIM_Y, GP2X_SIM_A, GP2X_SIM_R, GP2X_SIM_L,
  GP2X_SIM_SELECT, GP2X_SIM_START, GP2X_SIM_VOLDOWN, GP2X_SIM_VOLUP,
  GP2X_SIM_CLICK, GP2X_SIM_BUTTONS
};

/* Stick directions; direction d > 0 pulls line d - 1 of port M low. */
enum gp2x_sim_stick {
  GP2X_SIM_CENTRE, GP2X_SIM_UP, GP2X_SIM_UP_LEFT, GP2X_SIM_LEFT,
  GP2X_SIM_DOWN_LEFT, GP2X_SIM_DOWN, GP2X_SIM_DOWN_RIGHT, GP2X_SIM_RIGHT,
  GP2X_SIM_UP_RIGHT
};

/* Back to power-on state: registers, video memory, palette, blitter log,
   counters of operations and reads, controls, injected faults. Open
   descriptors and live mappings are left as they are. */
void gp2x_sim_reset(void);

/* Injected faults by name, as in GP2X_SIM_FAIL ("" for none); -1 and
   nothing changed when a name is unknown. */
int gp2x_sim_set_faults(const char *list);

/* Controls set directly (no latching); they add to keys and script. */
void gp2x_sim_set_button(int button, int held);
void gp2x_sim_set_stick(int dir);

/* Counters. */
int gp2x_sim_open_descriptors(void);
int gp2x_sim_inheritable_descriptors(void);  /* open ones without close-on-exec */
int gp2x_sim_live_mappings(void);
unsigned long gp2x_sim_blit_ops(void);       /* every start, refused or not */
unsigned long gp2x_sim_blit_refusals(void);
unsigned long gp2x_sim_blit_busy_writes(void);  /* stores while it was busy */
unsigned long gp2x_sim_unaligned_accesses(void);  /* refused register accesses */
unsigned long gp2x_sim_port_m_reads(void);

/* 1 while the blitter's status would read busy; does not count as a read.
   After a start the status reads busy for 1 + pixels / 1024 reads (1 for a
   refused operation); stores to its registers meanwhile are refused. */
int gp2x_sim_blit_busy(void);

/* The blitter's registers (0x00 to 0x34, one word each) at a start. */
#define GP2X_SIM_BLIT_REGS 14
struct gp2x_sim_blit_record {
  uint32_t reg[GP2X_SIM_BLIT_REGS];
  int refused;
};
/* Copies up to max of the most recent starts into out, oldest first;
   returns how many. The log keeps the last 256. */
int gp2x_sim_blit_history(struct gp2x_sim_blit_record *out, int max);

/* The LCD picture as the display controller makes it: 320x240 pixels of
   3 bytes (R, G, B), row by row. */
void gp2x_sim_lcd_picture(unsigned char *rgb);
/* Writes the LCD picture as a PNG; 0, or -1 with a message on stderr. */
int gp2x_sim_write_png(const char *path);
/* Palette entry i (0x00RRGGBB) as the palette port holds it. */
uint32_t gp2x_sim_palette(int i);

/* Physical memory: a host pointer to [phys, phys + len) when it lies in
   one block, else NULL. Loads and stores through the devices (registers
   react as to the drivers' accesses); bytes is 1, 2 or 4. */
void *gp2x_sim_phys(uint32_t phys, size_t len);
uint32_t gp2x_sim_read(uint32_t phys, int bytes);
void gp2x_sim_write(uint32_t phys, uint32_t value, int bytes);

/* Checks an input script; 0, or -1 with "FILE:LINE: ... 'WORD'" in msg. */
int gp2x_sim_check_script(const char *path, char *msg, size_t msg_size);

#ifdef __cplusplus
}
#endif
#endif
