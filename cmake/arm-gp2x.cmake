# Cross toolchain for the handheld's own system: the ARM920T (ARMv4T, no
# floating-point unit) with Linux 2.4.25 and the old ARM ABI.
#
# The compilers are deps/arm-runtime.sh's arm-gp2x-linux-gcc/g++: Debian's
# ARM cross compiler told -march=armv4t -marm -mabi=apcs-gnu -msoft-float,
# with the runtime built for that system (uClibc-ng with LinuxThreads,
# libgcc, libstdc++, the atomics) and nothing else. Every program is static.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/arm-gp2x.cmake \
#         -DQUILLMOOR_DEPS_PREFIX=build/deps-arm/prefix ...
#
# The runtime is beside the prefix (build/deps-arm/bin, build/deps-arm/sysroot).
# Programs built with it run here under qemu-arm-static as an ARMv4T core,
# which CMake uses for its own checks, for tests and for build-time tools.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLMOOR_DEPS_PREFIX)
if(NOT QUILLMOOR_DEPS_PREFIX)
  message(FATAL_ERROR "arm-gp2x.cmake needs QUILLMOOR_DEPS_PREFIX (build/deps-arm/prefix)")
endif()
get_filename_component(QUILLMOOR_ARM_RUNTIME "${QUILLMOOR_DEPS_PREFIX}/.." ABSOLUTE)
set(QUILLMOOR_ARM_SYSROOT "${QUILLMOOR_ARM_RUNTIME}/sysroot")
set(CMAKE_C_COMPILER "${QUILLMOOR_ARM_RUNTIME}/bin/arm-gp2x-linux-gcc")
set(CMAKE_CXX_COMPILER "${QUILLMOOR_ARM_RUNTIME}/bin/arm-gp2x-linux-g++")
# -Wno-psabi: no notes on how GCC 7 changed argument passing; every ARM
# object here is built by the same GCC.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# Libraries, headers and packages only from the runtime and from the prefix
# that deps/build-deps.sh fills for the ARM; programs from the host.
set(CMAKE_FIND_ROOT_PATH "${QUILLMOOR_ARM_SYSROOT}" "${QUILLMOOR_DEPS_PREFIX}")
set(ENV{PKG_CONFIG_LIBDIR} "${QUILLMOOR_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUILLMOOR_QEMU_ARM qemu-arm-static)
if(QUILLMOOR_QEMU_ARM)
  # ti925t: qemu's ARMv4T core, which traps every later instruction.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLMOOR_QEMU_ARM} -cpu ti925t)
endif()
