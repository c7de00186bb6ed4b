#!/usr/bin/env bash
# Builds the game's dependencies into a prefix under the build folder:
# Allegro 4.4.3.1 (static, Linux console system, no X11) and DUMB 0.9.3
# with its Allegro interface, both from Debian's source packages.
# Idempotent: each stage leaves a stamp holding its key and is skipped when
# the key is the same; a stage built elsewhere on this machine with the
# same key is taken from the cache (deps/stage.sh).
#
#   build-deps.sh DEPS_DIR          for this machine (the sim build)
#   build-deps.sh DEPS_DIR arm      cross-built for the handheld: its own
#                                   runtime (deps/arm-runtime.sh), then
#                                   Allegro and DUMB, static, old ARM ABI
#   build-deps.sh DEPS_DIR arm-sim  the same, plus what the sim build needs
#                                   for ARM (zlib, libpng, a window-less
#                                   SDL2, GoogleTest), to run it under qemu,
#                                   and the kernel its checks boot under
#                                   qemu-system-arm (deps/arm-kernel.sh)
#   build-deps.sh DEPS_DIR fuzz     for this machine, and DUMB's source
#                                   unpacked, which the fuzz build compiles
set -euo pipefail

DEPS_DIR=${1:?usage: build-deps.sh DEPS_DIR [fuzz|arm|arm-sim]}
MODE=${2:-host}
case $MODE in host|fuzz|arm|arm-sim) ;; *) echo "deps: unknown mode $MODE" >&2; exit 2;; esac
mkdir -p "$DEPS_DIR"
DEPS_DIR=$(cd "$DEPS_DIR" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SRC="$DEPS_DIR/src"
PREFIX="$DEPS_DIR/prefix"
JOBS=${JOBS:-$(nproc)}

ALLEGRO_ORIG=allegro4.4_4.4.3.1.orig.tar.gz
DUMB_ORIG=libdumb_0.9.3.orig.tar.gz

say() { echo "deps: $*"; }
die() { echo "deps: error: $*" >&2; exit 1; }

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

# 1. Debian packages the build, the simulated console and the tests use.
PKGS="build-essential cmake pkg-config dpkg-dev libasound2-dev libsdl2-dev libpng-dev
      libgtest-dev libgmock-dev libbenchmark-dev python3 strace valgrind"
if [ "$MODE" = arm ] || [ "$MODE" = arm-sim ]; then
  # The cross compilers, the sources of the handheld's runtime (and what
  # GCC's configure wants to see), and qemu for what runs at build time and
  # the tests.
  PKGS="build-essential cmake pkg-config dpkg-dev gcc-arm-linux-gnueabi g++-arm-linux-gnueabi
        linux-libc-dev-armel-cross uclibc-source gcc-12-source libgmp-dev libmpfr-dev libmpc-dev
        qemu-user-static file python3"
  # The checks' kernel: its build's tools and the full-system emulator.
  [ "$MODE" = arm-sim ] && PKGS="$PKGS googletest qemu-system-arm flex bison bc qemu-user"
fi
# shellcheck disable=SC2086
"$HERE/need-packages.sh" $PKGS

# 2. Source tarballs, checked against the .dsc.
have_deb_src() {  # (grep alone exits 2 when /etc/apt/sources.list is absent)
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
      2>/dev/null || true; } | grep -qE '^(deb-src|Types:.*deb-src)'
}
fetch_source() {  # package orig dsc
  local pkg=$1 orig=$2 dsc
  [ -f "$SRC/$orig" ] && ls "$SRC"/"${pkg}"_*.dsc >/dev/null 2>&1 && return 0
  if ! have_deb_src; then
    local suite
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    [ -z "$SUDO" ] || command -v sudo >/dev/null || die "apt has no deb-src entry for $pkg's source" \
      "(not root, and no sudo to add one); as root: echo 'deb-src http://deb.debian.org/debian $suite main'" \
      ">> /etc/apt/sources.list && apt-get update"
    say "adding a deb-src entry for this machine's Debian suite"
    $SUDO tee /etc/apt/sources.list.d/quillmoor-deb-src.sources >/dev/null <<SRCS
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRCS
    $SUDO apt-get update -q
  fi
  # The Debian patch tarball may be gone from the mirror; only orig is needed.
  (cd "$SRC" && apt-get source --download-only "$pkg" >/dev/null 2>&1) || true
  if [ ! -f "$SRC/$orig" ] && [ -n "$SUDO" ] && command -v sudo >/dev/null; then
    (cd "$SRC" && sudo apt-get source --download-only "$pkg" >/dev/null 2>&1) || true
  fi
}
check_sha() {  # orig
  local orig=$1 dsc want got
  [ -f "$SRC/$orig" ] || die "missing $SRC/$orig (apt-get source could not fetch it)"
  dsc=$(ls "$SRC"/*.dsc | xargs grep -l " $orig\$" | head -n1 || true)
  [ -n "$dsc" ] || die "no .dsc in $SRC names $orig"
  want=$(awk -v f="$orig" '/^Checksums-Sha256:/{s=1;next} /^[^ ]/{s=0} s && $3==f {print $1}' "$dsc")
  got=$(sha256sum "$SRC/$orig" | cut -d' ' -f1)
  [ -n "$want" ] || die "$dsc has no SHA-256 for $orig"
  [ "$want" = "$got" ] || die "$SRC/$orig: SHA-256 $got does not match $want from $dsc"
}

mkdir -p "$SRC" "$PREFIX"
. "$HERE/stage.sh"
if [ "$MODE" = arm ] || [ "$MODE" = arm-sim ]; then
  . "$HERE/cross-deps.sh"
  exit 0
fi
STAGE_OUTPUTS=prefix
# The host's compilers and build tools, which every host stage is built with.
HOST_TOOLS="pkg:gcc-12 pkg:g++-12 pkg:cpp-12 pkg:binutils pkg:libc6-dev pkg:cmake pkg:make"

# 3. Allegro.
host_allegro() {
  fetch_source allegro4.4 "$ALLEGRO_ORIG"
  check_sha "$ALLEGRO_ORIG"
  rm -rf "$DEPS_DIR/allegro-4.4.3.1" "$DEPS_DIR/allegro-build"
  tar -xzf "$SRC/$ALLEGRO_ORIG" -C "$DEPS_DIR"
  cmake -S "$DEPS_DIR/allegro-4.4.3.1" -B "$DEPS_DIR/allegro-build" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DSHARED=OFF -DWANT_MODULES=OFF -DWANT_X11=OFF \
    -DWANT_LINUX_CONSOLE=ON -DWANT_LINUX_FBCON=ON -DWANT_LINUX_VGA=OFF \
    -DWANT_LINUX_SVGALIB=OFF -DWANT_LINUX_TSLIB=OFF \
    -DWANT_OSS=ON -DWANT_ALSA=ON -DWANT_JACK=OFF -DWANT_SGIAUDIO=OFF \
    -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF \
    -DWANT_EXAMPLES=OFF -DWANT_TESTS=OFF -DWANT_TOOLS=ON -DWANT_DOCS=OFF \
    -Wno-dev || die "Allegro configure failed"
  cmake --build "$DEPS_DIR/allegro-build" -j "$JOBS" || die "Allegro build failed"
  cmake --install "$DEPS_DIR/allegro-build"
  grep -q "^#define ALLEGRO_LINUX$" "$PREFIX/include/allegro/platform/alunixac.h" \
    || die "Allegro was not configured for Linux"
}
# shellcheck disable=SC2086
stage allegro "Allegro 4.4.3.1" host_allegro $HOST_TOOLS pkg:libasound2-dev

# 4. DUMB and its Allegro interface.
host_dumb() {
  fetch_source libdumb "$DUMB_ORIG"
  check_sha "$DUMB_ORIG"
  rm -rf "$DEPS_DIR/dumb-0.9.3" "$DEPS_DIR/dumb-build"
  tar -xzf "$SRC/$DUMB_ORIG" -C "$DEPS_DIR"
  cmake -S "$HERE/dumb" -B "$DEPS_DIR/dumb-build" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DDUMB_SOURCE_DIR="$DEPS_DIR/dumb-0.9.3" -DALLEGRO_PREFIX="$PREFIX" \
    || die "DUMB configure failed"
  cmake --build "$DEPS_DIR/dumb-build" -j "$JOBS" || die "DUMB build failed"
  cmake --install "$DEPS_DIR/dumb-build"
}
# shellcheck disable=SC2086
stage dumb "DUMB 0.9.3" host_dumb $HOST_TOOLS file:deps/dumb/CMakeLists.txt after:allegro

# The fuzz build's DUMB source, which a stage taken from the cache lacks.
if [ "$MODE" = fuzz ] && [ ! -d "$DEPS_DIR/dumb-0.9.3/src" ]; then
  fetch_source libdumb "$DUMB_ORIG"
  check_sha "$DUMB_ORIG"
  tar -xzf "$SRC/$DUMB_ORIG" -C "$DEPS_DIR"
fi
say "ready in $PREFIX"
