# The cross-built dependencies for the handheld (sourced by build-deps.sh,
# which has set MODE, DEPS_DIR, SRC, PREFIX, HERE and JOBS).
#
# First the handheld's runtime and compilers (arm-runtime.sh); then every
# stage is built with cmake/arm-gp2x.cmake into $PREFIX and leaves a stamp
# holding the settings it was built with; a stage runs again only when its
# settings, the toolchain file or the runtime change.

# stage_done NAME KEY: the stage was built with exactly these settings.
stage_done() { [ -f "$DEPS_DIR/$1.stamp" ] && [ "$(cat "$DEPS_DIR/$1.stamp")" = "$2" ]; }
stage_mark() { echo "$2" > "$DEPS_DIR/$1.stamp"; }

command -v qemu-arm-static >/dev/null || die "qemu-arm-static is missing"
. "$HERE/arm-runtime.sh"
# The runtime's first run: threads, atomics, exceptions, clocks, under qemu
# as an ARMv4T core, its code and its system calls through the ARM gate.
CHECK_KEY="$GCC_KEY $(sum_of "$HERE/arm-oabi/runtime-check.cpp" "$HERE/../tools/arm_gate.py")"
if ! stage_done rt-check "$CHECK_KEY"; then
  say "checking the handheld's runtime under qemu (ARMv4T)"
  "$RT_BIN/arm-gp2x-linux-g++" -O2 -std=c++17 -Wall "$HERE/arm-oabi/runtime-check.cpp" \
    -o "$RT_WORK/runtime-check" || die "the runtime check does not build"
  python3 "$HERE/../tools/arm_gate.py" static "$RT_WORK/runtime-check" \
    || die "the runtime check's code is not for the handheld"
  # A few times: its exit with threads running is a race the library must win.
  for run in 1 2 3 4 5; do
    out=$(cd "$RT_WORK" && python3 "$HERE/../tools/arm_gate.py" run --log "$RT_WORK/runtime-check.strace" \
            -- ./runtime-check) || { echo "$out"; die "the runtime check failed under qemu"; }
    [ "$out" = "ready 5 2.50" ] || { echo "$out"; die "the runtime check printed the wrong thing (run $run)"; }
  done
  stage_mark rt-check "$CHECK_KEY"
fi
TOOLCHAIN=$(cd "$HERE/.." && pwd)/cmake/arm-gp2x.cmake
TOOLCHAIN_SUM=$(echo "$(sha256sum "$TOOLCHAIN" | cut -d' ' -f1) $GCC_KEY" | sha256sum | cut -d' ' -f1)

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
    -DCMAKE_INSTALL_LIBDIR=lib "$@" -Wno-dev > "$DEPS_DIR/$name-configure.log" 2>&1 \
    || { tail -n 30 "$DEPS_DIR/$name-configure.log"; die "$name configure failed"; }
  cmake --build "$DEPS_DIR/$name-build" -j "$JOBS" > "$DEPS_DIR/$name-build.log" 2>&1 \
    || { tail -n 30 "$DEPS_DIR/$name-build.log"; die "$name build failed"; }
  cmake --install "$DEPS_DIR/$name-build" > /dev/null
}

# unpack ORIG DIR: a fresh tree of the tarball's top folder DIR.
unpack() {
  rm -rf "${DEPS_DIR:?}/$2"
  tar -xf "$SRC/$1" -C "$DEPS_DIR"
  [ -d "$DEPS_DIR/$2" ] || die "$1 did not unpack to $2"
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
ALLEGRO_KEY="$TOOLCHAIN_SUM $ALLEGRO_OPTS"
DUMB_KEY="$TOOLCHAIN_SUM $(sha256sum "$HERE/dumb/CMakeLists.txt" | cut -d' ' -f1)"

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
SDL_KEY="$TOOLCHAIN_SUM $SDL_OPTS $(sum_of "$HERE/arm-oabi/sdl2-2.26.5.patch")"
PNG_OPTS="-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  -DPNG_ARM_NEON=off -DZLIB_ROOT=$PREFIX"
PNG_KEY="$TOOLCHAIN_SUM $PNG_OPTS"
GTEST_KEY="$TOOLCHAIN_SUM $(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo none)"

need_src=
stage_done allegro "$ALLEGRO_KEY" || need_src="$need_src allegro4.4:$ALLEGRO_ORIG"
stage_done dumb "$DUMB_KEY" || need_src="$need_src libdumb:$DUMB_ORIG"
if [ "$MODE" = arm-sim ]; then
  stage_done zlib "$TOOLCHAIN_SUM" || need_src="$need_src zlib:$ZLIB_ORIG"
  stage_done png "$PNG_KEY" || need_src="$need_src libpng1.6:$PNG_ORIG"
  stage_done sdl2 "$SDL_KEY" || need_src="$need_src libsdl2:$SDL_ORIG"
fi
for s in $need_src; do fetch_source "${s%%:*}" "${s#*:}"; done
for s in $need_src; do check_sha "${s#*:}"; done

# 3. Allegro, for the ARM.
if ! stage_done allegro "$ALLEGRO_KEY"; then
  say "cross-building Allegro 4.4.3.1 for the handheld"
  unpack "$ALLEGRO_ORIG" allegro-4.4.3.1
  # shellcheck disable=SC2086
  cross_cmake allegro "$DEPS_DIR/allegro-4.4.3.1" $ALLEGRO_OPTS
  grep -q "^#define ALLEGRO_LINUX$" "$PREFIX/include/allegro/platform/alunixac.h" \
    || die "Allegro was not configured for Linux"
  grep -q "^#define ALLEGRO_WITH_OSSDIGI$" "$PREFIX/include/allegro/platform/alunixac.h" \
    || die "Allegro was configured without OSS"
  stage_mark allegro "$ALLEGRO_KEY"
fi

# 4. DUMB and its Allegro interface, for the ARM.
if ! stage_done dumb "$DUMB_KEY"; then
  say "cross-building DUMB 0.9.3 for the handheld"
  unpack "$DUMB_ORIG" dumb-0.9.3
  cross_cmake dumb "$HERE/dumb" -DDUMB_SOURCE_DIR="$DEPS_DIR/dumb-0.9.3" \
    -DALLEGRO_PREFIX="$PREFIX"
  stage_mark dumb "$DUMB_KEY"
fi

if [ "$MODE" = arm-sim ]; then
  # 5. zlib and libpng (the console's screenshots).
  if ! stage_done zlib "$TOOLCHAIN_SUM"; then
    say "cross-building zlib"
    unpack "$ZLIB_ORIG" zlib-1.2.13.dfsg
    (cd "$DEPS_DIR/zlib-1.2.13.dfsg" \
      && CC="$RT_CC" AR=arm-linux-gnueabi-ar RANLIB=arm-linux-gnueabi-ranlib CFLAGS="-O2" \
         ./configure --static --prefix="$PREFIX" && make -j "$JOBS" && make install) \
      > "$DEPS_DIR/zlib-build.log" 2>&1 \
      || { tail -n 30 "$DEPS_DIR/zlib-build.log"; die "zlib build failed"; }
    stage_mark zlib "$TOOLCHAIN_SUM"
  fi
  if ! stage_done png "$PNG_KEY"; then
    say "cross-building libpng"
    unpack "$PNG_ORIG" libpng-1.6.39
    # shellcheck disable=SC2086
    cross_cmake png "$DEPS_DIR/libpng-1.6.39" $PNG_OPTS
    stage_mark png "$PNG_KEY"
  fi

  # 6. SDL2 without a window system.
  if ! stage_done sdl2 "$SDL_KEY"; then
    say "cross-building SDL2 (no window system)"
    unpack "$SDL_ORIG" SDL2-2.26.5
    # Its one call that Linux 2.4 lacks (gettid) gets the 2.4 form, and with
    # no dlopen in a static C library it is built without its dynamic API.
    (cd "$DEPS_DIR/SDL2-2.26.5" && patch -p1 -s < "$HERE/arm-oabi/sdl2-2.26.5.patch") \
      || die "SDL2's patch does not apply"
    # shellcheck disable=SC2086
    cross_cmake sdl2 "$DEPS_DIR/SDL2-2.26.5" $SDL_OPTS
    stage_mark sdl2 "$SDL_KEY"
  fi

  # 7. GoogleTest, from the source that Debian's googletest package installs.
  if ! stage_done gtest "$GTEST_KEY"; then
    say "cross-building GoogleTest"
    [ -f /usr/src/googletest/CMakeLists.txt ] || die "googletest's source is missing"
    cross_cmake gtest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    stage_mark gtest "$GTEST_KEY"
  fi

  # 8. The kernel the checks boot.
  . "$HERE/arm-kernel.sh"
fi

say "ready in $PREFIX ($MODE)"
