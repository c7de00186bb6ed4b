# The cross-built dependencies for the handheld (sourced by build-deps.sh,
# which has set MODE, DEPS_DIR, SRC, PREFIX, HERE and JOBS and sourced
# stage.sh).
#
# First the handheld's runtime and compilers (arm-runtime.sh); then every
# stage is built with cmake/arm-gp2x.cmake into $PREFIX, each a stage of
# stage.sh: keyed by what it is made from, and built again only when that
# changes.

STAGE_OUTPUTS="prefix sysroot bin kernel"
# Debian's ARM cross compiler and the host tools every ARM stage is built with.
CROSS_TOOLS="pkg:gcc-12-arm-linux-gnueabi pkg:g++-12-arm-linux-gnueabi pkg:cpp-12-arm-linux-gnueabi
  pkg:binutils-arm-linux-gnueabi pkg:gcc-12 pkg:binutils pkg:libc6-dev pkg:make"

command -v qemu-arm-static >/dev/null || die "qemu-arm-static is missing"
. "$HERE/arm-runtime.sh"
# The runtime's first run: threads, atomics, exceptions, clocks, under qemu
# as an ARMv4T core, its code and its system calls through the ARM gate.
rt_check() {
  "$RT_BIN/arm-gp2x-linux-g++" -O2 -std=c++17 -Wall "$HERE/arm-oabi/runtime-check.cpp" \
    -o "$RT_WORK/runtime-check" || die "the runtime check does not build"
  python3 "$HERE/../tools/arm_gate.py" static "$RT_WORK/runtime-check" \
    || die "the runtime check's code is not for the handheld"
  # A few times: its exit with threads running is a race the library must win.
  local run out
  for run in 1 2 3 4 5; do
    out=$(cd "$RT_WORK" && python3 "$HERE/../tools/arm_gate.py" run --log "$RT_WORK/runtime-check.strace" \
            -- ./runtime-check) || { echo "$out"; die "the runtime check failed under qemu"; }
    [ "$out" = "ready 5 2.50" ] || { echo "$out"; die "the runtime check printed the wrong thing (run $run)"; }
  done
}
stage rt-check "the runtime's check under qemu (ARMv4T)" rt_check after:rt-libstdcxx \
  file:deps/arm-oabi/runtime-check.cpp file:tools/arm_gate.py file:tools/linux24_arm_calls.txt \
  pkg:qemu-user-static pkg:python3
TOOLCHAIN=$(cd "$HERE/.." && pwd)/cmake/arm-gp2x.cmake
# Every stage below is built with the runtime (not its check, which only
# looks at it) and the toolchain file.
ARM_BASE="after:rt-libstdcxx file:cmake/arm-gp2x.cmake pkg:cmake pkg:qemu-user-static"

SDL_ORIG=libsdl2_2.26.5+dfsg.orig.tar.gz
PNG_ORIG=libpng1.6_1.6.39.orig.tar.gz
ZLIB_ORIG=zlib_1.2.13.dfsg.orig.tar.bz2

# cross_cmake NAME SOURCE_DIR [cmake options...]: configure, build, install.
cross_cmake() {
  local name=$1 src=$2; shift 2
  rm -rf "$DEPS_DIR/$name-build"
  cmake -S "$src" -B "$DEPS_DIR/$name-build" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DQUILLMOOR_DEPS_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR=lib "$@" -Wno-dev || die "$name configure failed"
  cmake --build "$DEPS_DIR/$name-build" -j "$JOBS" || die "$name build failed"
  cmake --install "$DEPS_DIR/$name-build" || die "$name install failed"
}

# unpack PACKAGE ORIG DIR: a fresh tree of the source tarball's top folder DIR.
unpack() {
  fetch_source "$1" "$2"
  check_sha "$2"
  rm -rf "${DEPS_DIR:?}/$3"
  tar -xf "$SRC/$2" -C "$DEPS_DIR"
  [ -d "$DEPS_DIR/$3" ] || die "$2 did not unpack to $3"
}

# The Allegro configuration of the host build, less what the handheld has
# not got: no ALSA (it has OSS), and no tools (they would be ARM programs;
# the datafiles are packed by the host build's own tools).
ALLEGRO_OPTS="-DSHARED=OFF -DWANT_MODULES=OFF -DWANT_X11=OFF
  -DWANT_LINUX_CONSOLE=ON -DWANT_LINUX_FBCON=ON -DWANT_LINUX_VGA=OFF
  -DWANT_LINUX_SVGALIB=OFF -DWANT_LINUX_TSLIB=OFF
  -DWANT_OSS=ON -DWANT_ALSA=OFF -DWANT_JACK=OFF -DWANT_SGIAUDIO=OFF
  -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF
  -DWANT_EXAMPLES=OFF -DWANT_TESTS=OFF -DWANT_TOOLS=OFF -DWANT_DOCS=OFF"

# A window-less SDL2 for the simulated console's front end: the tests run
# it headless, so only the dummy and off-screen drivers are built.
SDL_OPTS="-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON
  -DSDL_ASSEMBLY=OFF -DSDL_ARMSIMD=OFF -DSDL_ARMNEON=OFF -DSDL_RPATH=OFF -DSDL_CCACHE=OFF
  -DSDL_X11=OFF -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF -DSDL_RPI=OFF -DSDL_VIVANTE=OFF
  -DSDL_DIRECTFB=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF
  -DSDL_DBUS=OFF -DSDL_IBUS=OFF -DSDL_HIDAPI=OFF -DSDL_LIBSAMPLERATE=OFF
  -DSDL_ALSA=OFF -DSDL_JACK=OFF -DSDL_ESD=OFF -DSDL_PIPEWIRE=OFF -DSDL_PULSEAUDIO=OFF
  -DSDL_ARTS=OFF -DSDL_NAS=OFF -DSDL_SNDIO=OFF -DSDL_OSS=OFF -DSDL_FUSIONSOUND=OFF
  -DSDL_DUMMYVIDEO=ON -DSDL_OFFSCREEN=ON -DSDL_DUMMYAUDIO=ON"
PNG_OPTS="-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  -DPNG_ARM_NEON=off -DZLIB_ROOT=$PREFIX"

# 3. Allegro, for the ARM.
arm_allegro() {
  unpack allegro4.4 "$ALLEGRO_ORIG" allegro-4.4.3.1
  # shellcheck disable=SC2086
  cross_cmake allegro "$DEPS_DIR/allegro-4.4.3.1" $ALLEGRO_OPTS
  grep -q "^#define ALLEGRO_LINUX$" "$PREFIX/include/allegro/platform/alunixac.h" \
    || die "Allegro was not configured for Linux"
  grep -q "^#define ALLEGRO_WITH_OSSDIGI$" "$PREFIX/include/allegro/platform/alunixac.h" \
    || die "Allegro was configured without OSS"
}
# shellcheck disable=SC2086
stage allegro "Allegro 4.4.3.1 for the handheld" arm_allegro $ARM_BASE

# 4. DUMB and its Allegro interface, for the ARM.
arm_dumb() {
  unpack libdumb "$DUMB_ORIG" dumb-0.9.3
  cross_cmake dumb "$HERE/dumb" -DDUMB_SOURCE_DIR="$DEPS_DIR/dumb-0.9.3" \
    -DALLEGRO_PREFIX="$PREFIX"
}
# shellcheck disable=SC2086
stage dumb "DUMB 0.9.3 for the handheld" arm_dumb $ARM_BASE after:allegro file:deps/dumb/CMakeLists.txt

if [ "$MODE" = arm-sim ]; then
  # 5. zlib and libpng (the console's screenshots).
  arm_zlib() {
    unpack zlib "$ZLIB_ORIG" zlib-1.2.13.dfsg
    cd "$DEPS_DIR/zlib-1.2.13.dfsg"
    CC="$RT_CC" AR=arm-linux-gnueabi-ar RANLIB=arm-linux-gnueabi-ranlib CFLAGS="-O2" \
      ./configure --static --prefix="$PREFIX"
    make -j "$JOBS"
    make install
  }
  # shellcheck disable=SC2086
  stage zlib "zlib for the handheld" arm_zlib $ARM_BASE
  arm_png() {
    unpack libpng1.6 "$PNG_ORIG" libpng-1.6.39
    # shellcheck disable=SC2086
    cross_cmake png "$DEPS_DIR/libpng-1.6.39" $PNG_OPTS
  }
  # shellcheck disable=SC2086
  stage png "libpng for the handheld" arm_png $ARM_BASE after:zlib

  # 6. SDL2 without a window system.
  arm_sdl2() {
    unpack libsdl2 "$SDL_ORIG" SDL2-2.26.5
    # Its one call that Linux 2.4 lacks (gettid) gets the 2.4 form, and with
    # no dlopen in a static C library it is built without its dynamic API.
    (cd "$DEPS_DIR/SDL2-2.26.5" && patch -p1 -s < "$HERE/arm-oabi/sdl2-2.26.5.patch") \
      || die "SDL2's patch does not apply"
    # shellcheck disable=SC2086
    cross_cmake sdl2 "$DEPS_DIR/SDL2-2.26.5" $SDL_OPTS
  }
  # shellcheck disable=SC2086
  stage sdl2 "SDL2 (no window system) for the handheld" arm_sdl2 $ARM_BASE \
    file:deps/arm-oabi/sdl2-2.26.5.patch

  # 7. GoogleTest, from the source that Debian's googletest package installs.
  arm_gtest() {
    [ -f /usr/src/googletest/CMakeLists.txt ] || die "googletest's source is missing"
    cross_cmake gtest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  }
  # shellcheck disable=SC2086
  stage gtest "GoogleTest for the handheld" arm_gtest $ARM_BASE pkg:googletest

  # 8. The kernel the checks boot.
  . "$HERE/arm-kernel.sh"
fi

say "ready in $PREFIX ($MODE)"
