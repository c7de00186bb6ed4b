# The handheld's runtime (sourced by cross-deps.sh, which has set DEPS_DIR,
# SRC, HERE and JOBS): the C library, libgcc, the atomics and libstdc++,
# built for the ARM920T (ARMv4T, soft float) with the old ARM ABI and the
# system calls of Linux 2.4.25, by Debian's ARM cross compiler, into
# $DEPS_DIR/sysroot. $DEPS_DIR/bin gets the compilers that use it:
# arm-gp2x-linux-gcc and arm-gp2x-linux-g++.
#
# Sources: Debian's uclibc-source (uClibc-ng 1.0.35), gcc-12-source (the
# compiler's own GCC 12.2.0; only libgcc and libstdc++ are built) and the
# ARM kernel headers of linux-libc-dev-armel-cross, with the patches in
# deps/arm-oabi. Each is a stage of stage.sh, keyed by what it is made from.

RT_PATCHES="$HERE/arm-oabi"
SYSROOT="$DEPS_DIR/sysroot"
RT_BIN="$DEPS_DIR/bin"
RT_WORK="$DEPS_DIR/runtime"
CALLS_TABLE=$(cd "$HERE/.." && pwd)/tools/linux24_arm_calls.txt
UCLIBC_TAR=/usr/src/uClibc-ng-1.0.35.tar.xz
GCC_TAR=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
ARM_KHDR=/usr/arm-linux-gnueabi/include

# Every object of the handheld's program is compiled this way: ARMv4T, ARM
# state, the old ABI (no __ARM_EABI__), soft float; the assembler marks the
# objects EABI version 0.
RT_CFLAGS="-march=armv4t -mtune=arm920t -marm -mabi=apcs-gnu -msoft-float -fno-gnu-unique -Wa,-meabi=gnu"

# 1. The kernel's headers, with asm/unistd.h cut down to the 2.4.25 calls:
#    a call that the handheld's kernel lacks is a compile error here, not a
#    failure there.
rt_headers() {
  rm -rf "$SYSROOT" "$RT_WORK"
  mkdir -p "$SYSROOT/include" "$RT_WORK"
  dpkg -L linux-libc-dev-armel-cross | sed -n "s|^$ARM_KHDR/||p" | while read -r f; do
    if [ -f "$ARM_KHDR/$f" ]; then
      mkdir -p "$SYSROOT/include/$(dirname "$f")"
      cp "$ARM_KHDR/$f" "$SYSROOT/include/$f"
    fi
  done
  [ -f "$SYSROOT/include/asm/unistd-oabi.h" ] || die "the ARM kernel headers have no asm/unistd-oabi.h"
  rm -f "$SYSROOT/include/asm/unistd-eabi.h"
  # The modern header's line for each number of the table (so its aliases
  # come along: pread64 and pread are 180), then the table's own names that
  # the modern header no longer has.
  "${AWK:-awk}" -v out="$SYSROOT/include/asm/unistd-oabi.h" '
    FNR == NR {
      if ($0 ~ /^[ \t]*#/ || NF < 2) next
      if ($1 ~ /^0x/) { private[$2] = $1; next }
      num[$1] = 1; byname[$2] = $1; next
    }
    /^#define __NR_[A-Za-z0-9_]+ \(__NR_SYSCALL_BASE \+ [0-9]+\)$/ {
      n = $5; sub(/\)/, "", n)
      if (n in num) { body = body $0 "\n"; have[substr($2, 6)] = 1 }
    }
    function hex(s,   i, v) {
      v = 0; s = tolower(substr(s, 3))
      for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return v
    }
    END {
      for (k in byname) if (!(k in have))
        body = body sprintf("#define __NR_%s (__NR_SYSCALL_BASE + %s)\n", k, byname[k])
      printf "/* The system calls of Linux 2.4.25 for ARM (the handheld), made from\n   tools/linux24_arm_calls.txt. */\n#ifndef _ASM_UNISTD_OABI_H\n#define _ASM_UNISTD_OABI_H\n\n%s\n", body > out
      for (k in private) {
        printf "#define __ARM_NR_%s (__ARM_NR_BASE + %d)\n", k, hex(private[k]) - 10420224 > out
      }
      printf "\n#endif\n" > out
    }' "$CALLS_TABLE" "$ARM_KHDR/asm/unistd-oabi.h"
  cat > "$SYSROOT/include/asm/unistd.h" <<'HDR'
/* System calls of the handheld's kernel: Linux 2.4.25, old ARM ABI only
   (swi #0x900000+NR; the number is the swi's immediate). */
#ifndef __ASM_ARM_UNISTD_H
#define __ASM_ARM_UNISTD_H

#if defined(__thumb__) || defined(__ARM_EABI__)
#error "the handheld's kernel has only the old ARM system-call ABI"
#endif

#define __NR_OABI_SYSCALL_BASE	0x900000
#define __NR_SYSCALL_MASK	0x0fffff
#define __NR_SYSCALL_BASE	__NR_OABI_SYSCALL_BASE
#define __ARM_NR_BASE		(__NR_SYSCALL_BASE + 0x0f0000)
#include <asm/unistd-oabi.h>

#endif
HDR
  local n
  n=$(grep -c '^#define __NR_' "$SYSROOT/include/asm/unistd-oabi.h")
  [ "$n" -gt 150 ] || die "the cut-down asm/unistd-oabi.h has only $n calls"
}
# shellcheck disable=SC2086
stage rt-headers "the kernel headers for the handheld (Linux 2.4.25 calls only)" rt_headers \
  pkg:linux-libc-dev-armel-cross
# The later stages work in $RT_WORK, which is not made when the headers
# come from the cache.
mkdir -p "$RT_WORK"

# 2. The C library: uClibc-ng, static, old ABI, LinuxThreads.
rt_uclibc() {
  rm -rf "$RT_WORK/uClibc-ng-1.0.35"
  tar -xf "$UCLIBC_TAR" -C "$RT_WORK"
  (cd "$RT_WORK/uClibc-ng-1.0.35" && patch -p1 -s < "$RT_PATCHES/uclibc-ng-1.0.35.patch") \
    || die "the C library's patch does not apply"
  sed "s|^KERNEL_HEADERS=.*|KERNEL_HEADERS=\"$SYSROOT/include\"|" "$RT_PATCHES/uclibc.config" \
    > "$RT_WORK/uClibc-ng-1.0.35/.config"
  (cd "$RT_WORK/uClibc-ng-1.0.35" && { yes "" || :; } | make oldconfig \
     && make -j "$JOBS" CC="arm-linux-gnueabi-gcc $RT_CFLAGS" \
     && make CC="arm-linux-gnueabi-gcc $RT_CFLAGS" PREFIX="$SYSROOT" \
          install_headers install_runtime install_dev) \
    || die "the C library's build failed"
  [ -f "$SYSROOT/lib/libc.a" ] && [ -f "$SYSROOT/lib/crt1.o" ] || die "the C library was not installed"
  # A static program may have a time() of its own (the simulated console's):
  # the library's stays for its own callers, which use another name.
  arm-linux-gnueabi-objcopy --weaken-symbol=time "$SYSROOT/lib/libc.a" \
    || die "the C library's time() could not be made weak"
}
# shellcheck disable=SC2086
stage rt-uclibc "the C library (uClibc-ng 1.0.35, old ARM ABI, LinuxThreads)" rt_uclibc \
  after:rt-headers file:deps/arm-oabi/uclibc.config file:deps/arm-oabi/uclibc-ng-1.0.35.patch \
  pkg:uclibc-source $CROSS_TOOLS

# 3. The compilers for the handheld: Debian's ARM cross compiler, told the
#    ABI and pointed at this sysroot only (its own headers for stddef.h and
#    the like, never the glibc headers or libraries beside it).
GCC_INC=$(arm-linux-gnueabi-gcc -print-file-name=include)
write_wrapper() {  # name driver extra-include-options
  local f="$RT_BIN/$1" tmp
  tmp=$(mktemp)
  cat > "$tmp" <<WRAP
#!/bin/sh
# $1: the handheld's compiler (made by deps/arm-runtime.sh)
exec $2 $RT_CFLAGS -fno-pie -no-pie -static -nostdinc $3 \\
  -isystem $GCC_INC -isystem $SYSROOT/include \\
  -B$SYSROOT/lib/ -specs=$SYSROOT/lib/gp2x.specs "\$@"
WRAP
  chmod 755 "$tmp"
  if cmp -s "$tmp" "$f"; then rm -f "$tmp"; else mv "$tmp" "$f"; fi
}
write_compilers() {
  mkdir -p "$RT_BIN" "$SYSROOT/lib"
  write_wrapper arm-gp2x-linux-gcc arm-linux-gnueabi-gcc ""
  write_wrapper arm-gp2x-linux-g++ arm-linux-gnueabi-g++ \
    "-nostdinc++ -isystem $SYSROOT/include/c++/12 -isystem $SYSROOT/include/c++/12/arm-linux-uclibcgnueabi -isystem $SYSROOT/include/c++/12/backward"
  for t in ar nm objcopy objdump ranlib readelf strip; do
    ln -sf "$(command -v arm-linux-gnueabi-$t)" "$RT_BIN/arm-gp2x-linux-$t"
  done
  # Links: this sysroot's start files and libraries come first (-B); the
  # atomics go with the C library; and the threads library's key creation is
  # always linked, which is how libstdc++ tells that threads exist.
  cat > "$SYSROOT/lib/gp2x.specs.tmp" <<'SPECS'
%rename lib qm_lib
%rename link qm_link

*lib:
%(qm_lib) -latomic -lc

*link:
%(qm_link) %{!r:-u __pthread_key_create}
SPECS
  if cmp -s "$SYSROOT/lib/gp2x.specs.tmp" "$SYSROOT/lib/gp2x.specs"; then
    rm -f "$SYSROOT/lib/gp2x.specs.tmp"
  else
    mv "$SYSROOT/lib/gp2x.specs.tmp" "$SYSROOT/lib/gp2x.specs"
  fi
}
# shellcheck disable=SC2086
stage rt-compilers "the handheld's compilers" write_compilers after:rt-uclibc $CROSS_TOOLS

# 4. libgcc, from GCC 12.2.0's source. No compiler is built: only what
#    libgcc's build reads of a configured gcc folder (the target's tm.h,
#    tconfig.h, options.h, insn-constants.h and libgcc.mvars), which takes
#    a few of GCC's generator programs.
GCC_SRC="$RT_WORK/gcc-12.2.0"
GCC_OBJ="$RT_WORK/gcc-build"
RT_TOOLS="AR=arm-linux-gnueabi-ar RANLIB=arm-linux-gnueabi-ranlib NM=arm-linux-gnueabi-nm
  AS=arm-linux-gnueabi-as LD=arm-linux-gnueabi-ld STRIP=arm-linux-gnueabi-strip
  OBJDUMP=arm-linux-gnueabi-objdump READELF=arm-linux-gnueabi-readelf"
# The C driver also compiles the C++ sources (by their names) and links
# nothing of C++'s own, as GCC's own build does for its target libraries.
RT_CC="$RT_BIN/arm-gp2x-linux-gcc"
# The GCC tree that libgcc and libstdc++ are built in: the patched source,
# the configured gcc folder and libgcc's configured folder with the headers
# it makes (libstdc++ reads its gthr-default.h). It holds the key of the
# libgcc stage that made it.
rt_gcc_tree() {
  rm -rf "$GCC_SRC" "$GCC_OBJ"
  tar -xf "$GCC_TAR" -C "$RT_WORK" --exclude='gcc-12.2.0/gcc/testsuite' \
    --exclude='gcc-12.2.0/gcc/ada' \
    --exclude='gcc-12.2.0/libgo' --exclude='gcc-12.2.0/gcc/go' --exclude='gcc-12.2.0/libphobos' \
    --exclude='gcc-12.2.0/libgfortran' --exclude='gcc-12.2.0/libjava' --exclude='gcc-12.2.0/libgm2' \
    --exclude='gcc-12.2.0/libsanitizer' --exclude='gcc-12.2.0/gcc/m2'
  (cd "$GCC_SRC" && patch -p1 -s < "$RT_PATCHES/gcc-12.2.0.patch") || die "the GCC patch does not apply"
  mkdir -p "$GCC_OBJ"
  (cd "$GCC_OBJ" \
   && "$GCC_SRC/configure" --build=x86_64-linux-gnu --host=x86_64-linux-gnu \
        --target=arm-linux-gnueabi --prefix=/ --with-abi=apcs-gnu --with-arch=armv4t \
        --with-float=soft --with-mode=arm --disable-shared --disable-tls \
        --enable-threads=posix --enable-languages=c,c++ --disable-multilib --disable-nls \
        --disable-bootstrap --disable-lto --disable-plugin --disable-libsanitizer \
        --disable-libgomp --disable-libquadmath --disable-libssp --disable-libatomic \
        --disable-libitm --disable-libvtv --without-isl --with-sysroot="$SYSROOT" \
   && make configure-gcc all-build-libiberty \
   && make -C gcc cs-tconfig.h cs-tm.h options.h insn-constants.h arm-isa.h arm-cpu.h \
   && make -s --no-print-directory -C gcc -f Makefile -f - qm-mvars > gcc/libgcc.mvars <<'MK'
qm-mvars:
	@echo 'GCC_CFLAGS = $(GCC_CFLAGS)'
	@echo 'INHIBIT_LIBC_CFLAGS ='
	@echo 'TARGET_SYSTEM_ROOT ='
	@echo 'NO_PIE_CFLAGS ='
MK
  ) || die "GCC's configure failed"
  mkdir -p "$GCC_OBJ/arm-linux-gnueabi/libgcc"
  # shellcheck disable=SC2086
  (cd "$GCC_OBJ/arm-linux-gnueabi/libgcc" \
   && env CC="$RT_CC" CFLAGS="-O2" $RT_TOOLS "$GCC_SRC/libgcc/configure" \
        --build=x86_64-linux-gnu --host=arm-linux-gnueabi --prefix=/ \
        --with-abi=apcs-gnu --with-arch=armv4t --with-float=soft --with-mode=arm \
        --disable-shared --disable-tls --enable-threads=posix --disable-multilib \
        --with-build-libsubdir=. \
   && make $RT_TOOLS gthr-default.h libgcc_tm.h unwind.h md-unwind-support.h sfp-machine.h) \
    || die "libgcc's configure failed"
  echo "${STAGE_KEY[rt-libgcc]}" > "$GCC_OBJ/qm-tree.key"
}
rt_libgcc() {
  rt_gcc_tree
  # shellcheck disable=SC2086
  (cd "$GCC_OBJ/arm-linux-gnueabi/libgcc" \
   && make -j "$JOBS" $RT_TOOLS libgcc.a libgcc_eh.a crtbegin.o crtbeginS.o crtbeginT.o \
        crtend.o crtendS.o) || die "libgcc's build failed"
  local f
  for f in libgcc.a libgcc_eh.a crtbegin.o crtbeginS.o crtbeginT.o crtend.o crtendS.o; do
    cp "$GCC_OBJ/arm-linux-gnueabi/libgcc/$f" "$SYSROOT/lib/" || die "libgcc has no $f"
  done
}
# shellcheck disable=SC2086
stage rt-libgcc "libgcc (GCC 12.2.0, old ARM ABI)" rt_libgcc after:rt-compilers \
  file:deps/arm-oabi/gcc-12.2.0.patch pkg:gcc-12-source pkg:libgmp-dev pkg:libmpfr-dev \
  pkg:libmpc-dev pkg:g++-12 $CROSS_TOOLS

# 5. The atomics: GCC's __sync_ and __atomic_ calls for ARMv4T.
rt_atomic() {
  "$RT_CC" -O2 -Wall -c "$RT_PATCHES/atomic.c" -o "$RT_WORK/atomic.o" \
    && rm -f "$SYSROOT/lib/libatomic.a" \
    && arm-linux-gnueabi-ar rcs "$SYSROOT/lib/libatomic.a" "$RT_WORK/atomic.o" \
    || die "the atomics library's build failed"
}
stage rt-atomic "the atomics library" rt_atomic after:rt-libgcc file:deps/arm-oabi/atomic.c

# 6. libstdc++, for uClibc (its own os/uclibc settings), static, in the GCC
#    tree of the libgcc stage (made again when libgcc came from the cache).
rt_libstdcxx() {
  [ "$(cat "$GCC_OBJ/qm-tree.key" 2>/dev/null)" = "${STAGE_KEY[rt-libgcc]}" ] || rt_gcc_tree
  rm -rf "$GCC_OBJ/arm-linux-gnueabi/libstdc++-v3" "$SYSROOT/include/c++"
  mkdir -p "$GCC_OBJ/arm-linux-gnueabi/libstdc++-v3"
  # shellcheck disable=SC2086
  (cd "$GCC_OBJ/arm-linux-gnueabi/libstdc++-v3" \
   && env CC="$RT_CC" CXX="$RT_CC" CFLAGS="-O2" CXXFLAGS="-O2" $RT_TOOLS \
        "$GCC_SRC/libstdc++-v3/configure" \
        --build=x86_64-linux-gnu --host=arm-linux-uclibcgnueabi --prefix=/ \
        --with-gxx-include-dir=/include/c++/12 --disable-shared --enable-static \
        --disable-multilib --disable-nls --disable-libstdcxx-pch --disable-tls \
        --enable-threads=posix --enable-clocale=generic --disable-libstdcxx-filesystem-ts \
   && make -j "$JOBS" $RT_TOOLS \
   && make $RT_TOOLS DESTDIR="$SYSROOT" install) || die "libstdc++'s build failed"
  [ -f "$SYSROOT/lib/libstdc++.a" ] || die "libstdc++ was not installed"
}
stage rt-libstdcxx "libstdc++ (GCC 12.2.0, old ARM ABI)" rt_libstdcxx after:rt-atomic
say "the handheld's runtime is ready in $SYSROOT"
