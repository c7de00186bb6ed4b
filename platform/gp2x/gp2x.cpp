// The console's two register blocks: the I/O block (pins, display
// controller, palette, control registers) and the 2D blitter.
#include "gp2x.h"

static struct MAPPED_MEMORY gpio;
static struct MAPPED_MEMORY mmsp2_blit;

extern "C" {

void *__allegro_linux_gpio_base = NULL;
void *__allegro_linux_mmsp2_blit_base = NULL;

// Maps the I/O block, then the blitter, both with perms 3. Returns 0 on success, 1 when the first
// map fails, and 2 when the second fails. On 2 the first map is undone, so a failure leaves
// neither mapped.
int __allegro_linux_gp2x_init(void) {
  gpio.base = GP2X_IO_PHYS;
  gpio.size = GP2X_IO_SIZE;
  gpio.perms = 3;
  if (__al_linux_map_memory(&gpio) != 0) {
    gp2x_set_error("gp2x: failed to map GPIO region");
    return 1;
  }
  __allegro_linux_gpio_base = gpio.data;

  mmsp2_blit.base = GP2X_BLIT_PHYS;
  mmsp2_blit.size = GP2X_BLIT_SIZE;
  mmsp2_blit.perms = 3;
  if (__al_linux_map_memory(&mmsp2_blit) != 0) {
    gp2x_set_error("gp2x: failed to map MMSP2 blit registers");
    __al_linux_unmap_memory(&gpio);
    __allegro_linux_gpio_base = NULL;
    return 2;
  }
  __allegro_linux_mmsp2_blit_base = mmsp2_blit.data;
  return 0;
}

// offset counts bytes from the start of the I/O mapping. The pointer is valid only after
// __allegro_linux_gp2x_init has returned 0.
volatile uint16_t *__allegro_linux_gp2x_gpio_16(int offset) {
  return reinterpret_cast<volatile uint16_t *>(static_cast<unsigned char *>(gpio.data) + offset);
}

}
