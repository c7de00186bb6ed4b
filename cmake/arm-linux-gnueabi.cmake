# Cross toolchain for the handheld: Debian's ARM EABI soft-float compilers.
#
# Our own code is compiled for the handheld's processor (ARM920T: ARMv4T,
# no floating-point unit). Debian's armel C library and libstdc++ are built
# for ARMv5TE, so a linked program as a whole needs at least that (see
# the handheld's README).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake \
#         -DQUILLMOOR_DEPS_PREFIX=build/deps-arm/prefix ...
#
# Programs built with it run here under qemu-arm-static, which CMake uses as
# the emulator for its own checks, for tests and for build-time tools.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(QUILLMOOR_ARM_TRIPLET arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${QUILLMOOR_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUILLMOOR_ARM_TRIPLET}-g++)
set(QUILLMOOR_ARM_SYSROOT /usr/${QUILLMOOR_ARM_TRIPLET})

set(CMAKE_C_FLAGS_INIT "-march=armv4t -mtune=arm920t -mfloat-abi=soft")
# -Wno-psabi: no notes on how GCC 7 changed argument passing; every ARM
# object here is built by the same GCC.
set(CMAKE_CXX_FLAGS_INIT "-march=armv4t -mtune=arm920t -mfloat-abi=soft -Wno-psabi")
# Before ARMv6 there are no exclusive loads and stores: 64-bit atomics are
# library calls (libatomic); smaller ones go through the kernel's helpers.
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-latomic")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-latomic")

# Libraries, headers and packages only from the cross C library and from the
# prefix that deps/build-deps.sh fills for the ARM; programs from the host.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLMOOR_DEPS_PREFIX)
set(CMAKE_FIND_ROOT_PATH ${QUILLMOOR_ARM_SYSROOT})
if(QUILLMOOR_DEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLMOOR_DEPS_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} "${QUILLMOOR_DEPS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUILLMOOR_QEMU_ARM qemu-arm-static)
if(QUILLMOOR_QEMU_ARM)
  # -L: where dynamically linked programs find the ARM loader and libraries.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLMOOR_QEMU_ARM} -L ${QUILLMOOR_ARM_SYSROOT})
endif()
