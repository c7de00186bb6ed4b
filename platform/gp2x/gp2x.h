/* The handheld's drivers: what the units of platform/gp2x share among
   themselves and with the library. */
#ifndef GP2X_H
#define GP2X_H

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <allegro/platform/aintlnx.h>

#include "gp2x_io.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GP2X_DRIVER_ID AL_ID('G', 'P', '2', 'X')

/* Byte offsets of the I/O block's registers (16 bits wide). */
#define GP2X_REG_CTRL_0904    0x0904
#define GP2X_REG_CTRL_090A    0x090A
#define GP2X_REG_PINS         0x1180   /* + 2 * port, port A = 0 */
#define GP2X_REG_PIXFMT       0x28DA
#define GP2X_REG_LINELEN      0x290C
#define GP2X_REG_START_LO_A   0x290E
#define GP2X_REG_START_HI_A   0x2910
#define GP2X_REG_START_LO_B   0x2912
#define GP2X_REG_START_HI_B   0x2914
#define GP2X_REG_PAL_INDEX    0x2958
#define GP2X_REG_PAL_DATA     0x295A

/* The register mappings (unit gp2x). */
extern void *__allegro_linux_gpio_base;
extern void *__allegro_linux_mmsp2_blit_base;

int __allegro_linux_gp2x_init(void);
volatile uint16_t *__allegro_linux_gp2x_gpio_16(int offset);

/* The handheld's driver lists and their getters. */
extern _DRIVER_INFO __allegro_linux_gp2x_graphics_driver_list[];
extern _DRIVER_INFO __allegro_linux_gp2x_joystick_driver_list[];
_DRIVER_INFO *get_gp2x_graphics_driver_list(void);
_DRIVER_INFO *get_gp2x_joystick_driver_list(void);

/* The drivers. */
extern GFX_DRIVER gfx_gp2x;
extern JOYSTICK_DRIVER joystick_gp2x;

#ifdef __cplusplus
}

/* Puts an ASCII text into allegro_error, in the library's current encoding. */
inline void gp2x_set_error(const char *text) {
  char tmp[ALLEGRO_ERROR_SIZE];
  ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, uconvert(text, U_ASCII, tmp, U_CURRENT, sizeof(tmp)));
}

/* A 16-bit register of the I/O block by byte offset. */
inline gp2x_reg16 gp2x_io_reg(int offset) {
  return gp2x_reg16(__allegro_linux_gp2x_gpio_16(offset));
}
#endif

#endif
