/* The handheld's hardware as the drivers and the game's set-up reach it:
   the system calls on /dev/mem and the frame-buffer devices, and the typed
   register reference through which every register access goes.

   In the handheld build the calls are the real system calls and a register
   access is a volatile load or store. In the sim build the same source
   reaches the simulated console (sim/), which answers the calls and reacts
   to the register accesses as the MMSP2 does. */
#ifndef GP2X_IO_H
#define GP2X_IO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Physical addresses and sizes of the blocks the program maps. */
#define GP2X_IO_PHYS        0xC0000000u
#define GP2X_IO_SIZE        0x10000u
#define GP2X_BLIT_PHYS      0xE0020000u
#define GP2X_BLIT_SIZE      0x100u
#define GP2X_VIDMEM_PHYS    0x03101000u
#define GP2X_VIDMEM_SIZE    0x500000u

/* The same meaning as open(2), close(2), mmap(2), munmap(2), ioctl(2). */
int   gp2x_open(const char *path, int flags);
int   gp2x_close(int fd);
void *gp2x_mmap(void *addr, size_t len, int prot, int flags, int fd, uint64_t offset);
int   gp2x_munmap(void *addr, size_t len);
int   gp2x_ioctl(int fd, unsigned long request, void *arg);

#ifdef QUILLMOOR_SIM
/* A load or store of 2 or 4 bytes at a register address of the simulated
   console; the console performs it and reacts. */
uint32_t gp2x_sim_load(const volatile void *addr, int bytes);
void     gp2x_sim_store(volatile void *addr, uint32_t value, int bytes);
#endif

#ifdef __cplusplus
}

/* One register of T (uint16_t or uint32_t) at an address in a mapped block. */
template <typename T>
class gp2x_reg {
public:
  explicit gp2x_reg(volatile void *addr) : p_(static_cast<volatile unsigned char *>(addr)) {}
  gp2x_reg(volatile void *base, unsigned offset)
      : p_(static_cast<volatile unsigned char *>(base) + offset) {}

  T load() const {
#ifdef QUILLMOOR_SIM
    return static_cast<T>(gp2x_sim_load(p_, sizeof(T)));
#else
    return *reinterpret_cast<volatile T *>(p_);
#endif
  }
  void store(T v) const {
#ifdef QUILLMOOR_SIM
    gp2x_sim_store(p_, v, sizeof(T));
#else
    *reinterpret_cast<volatile T *>(p_) = v;
#endif
  }

  operator T() const { return load(); }
  const gp2x_reg &operator=(T v) const { store(v); return *this; }
  const gp2x_reg &operator|=(T v) const { store(static_cast<T>(load() | v)); return *this; }
  const gp2x_reg &operator&=(T v) const { store(static_cast<T>(load() & v)); return *this; }

private:
  volatile unsigned char *p_;
};

typedef gp2x_reg<uint16_t> gp2x_reg16;
typedef gp2x_reg<uint32_t> gp2x_reg32;

#endif /* __cplusplus */
#endif
