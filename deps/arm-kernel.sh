# The kernel the checks boot under qemu-system-arm (sourced by cross-deps.sh
# in arm-sim mode, which has set DEPS_DIR, SRC, HERE, JOBS, stage_done and
# stage_mark): Debian's Linux 6.1 source, built for qemu's versatilepb
# machine with an ARMv4T core and the old ARM ABI only, into
# $DEPS_DIR/kernel/zImage and $DEPS_DIR/kernel/versatile-pb.dtb.
#
# The source package is fetched with apt-get download and unpacked with
# dpkg-deb -x into $SRC: nothing is installed on the machine. The kernel
# offers the ARM925T (qemu's ti925t, ARMv4T) only with OMAP1, whose kernel
# does not boot on versatilepb; deps/arm-kernel/linux-6.1-arm925t.patch
# gives the core a prompt of its own, and qemu-oabi.config (laid over
# versatile_defconfig) chooses it.

KERNEL_PKG=linux-source-6.1
KERNEL_OUT="$DEPS_DIR/kernel"
KERNEL_FILES="$HERE/arm-kernel/linux-6.1-arm925t.patch $HERE/arm-kernel/qemu-oabi.config"
# Goes up whenever this script builds the kernel differently.
KERNEL_STAGE=1
# shellcheck disable=SC2086
KERNEL_KEY="kernel-$KERNEL_STAGE $(sum_of $KERNEL_FILES)"

# The options the checks rely on, as the finished configuration must have them.
KERNEL_MUST="CONFIG_CPU_ARM925T=y CONFIG_ARCH_MULTI_V4T=y CONFIG_ARCH_VERSATILE=y
  CONFIG_FPE_NWFPE=y CONFIG_BLK_DEV_INITRD=y CONFIG_DEVTMPFS=y CONFIG_TMPFS=y
  CONFIG_SERIAL_AMBA_PL011_CONSOLE=y CONFIG_POWER_RESET_VERSATILE=y"
KERNEL_MUST_NOT="CONFIG_AEABI CONFIG_OABI_COMPAT CONFIG_FUTEX CONFIG_ARCH_OMAP1 CONFIG_MODULES"

if ! stage_done kernel "$KERNEL_KEY" || [ ! -f "$KERNEL_OUT/zImage" ] \
   || [ ! -f "$KERNEL_OUT/versatile-pb.dtb" ]; then
  deb=$(ls "$SRC"/${KERNEL_PKG}_*_all.deb 2>/dev/null | tail -n1 || true)
  if [ -z "$deb" ]; then
    say "fetching Debian's $KERNEL_PKG"
    (cd "$SRC" && apt-get download -q "$KERNEL_PKG") > "$SRC/kernel-download.log" 2>&1 \
      || { tail -n 5 "$SRC/kernel-download.log"; die "apt-get download $KERNEL_PKG failed"; }
    deb=$(ls "$SRC"/${KERNEL_PKG}_*_all.deb | tail -n1)
  fi
  say "building the checks' kernel ($(basename "$deb"), old ARM ABI, ARM925T)"
  work="$DEPS_DIR/kernel-work"
  rm -rf "$work" "$KERNEL_OUT"
  mkdir -p "$work/deb" "$KERNEL_OUT"
  dpkg-deb -x "$deb" "$work/deb" || die "$deb does not unpack"
  tarball=$(ls "$work"/deb/usr/src/${KERNEL_PKG}.tar.* 2>/dev/null | head -n1)
  [ -n "$tarball" ] || die "$deb holds no kernel tarball"
  tar -xf "$tarball" -C "$work"
  ksrc="$work/$KERNEL_PKG"
  [ -f "$ksrc/Makefile" ] || die "the kernel tarball did not unpack to $KERNEL_PKG"
  rm -rf "$work/deb"
  (cd "$ksrc" && patch -p1 -s < "$HERE/arm-kernel/linux-6.1-arm925t.patch") \
    || die "the kernel's Kconfig change does not apply"
  kmake() { make -C "$ksrc" O="$work/build" ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- "$@"; }
  {
    kmake versatile_defconfig \
      && "$ksrc/scripts/kconfig/merge_config.sh" -m -O "$work/build" "$work/build/.config" \
           "$HERE/arm-kernel/qemu-oabi.config" \
      && kmake olddefconfig
  } > "$KERNEL_OUT/configure.log" 2>&1 \
    || { tail -n 30 "$KERNEL_OUT/configure.log"; die "the kernel's configuration failed"; }
  for o in $KERNEL_MUST; do
    grep -qx "$o" "$work/build/.config" || die "the kernel's configuration lacks $o"
  done
  for o in $KERNEL_MUST_NOT; do
    ! grep -q "^$o=" "$work/build/.config" || die "the kernel's configuration has $o"
  done
  kmake -j "$JOBS" zImage versatile-pb.dtb > "$KERNEL_OUT/build.log" 2>&1 \
    || { grep -E "error|Error" "$KERNEL_OUT/build.log" | head -n 30; die "the kernel's build failed"; }
  cp "$work/build/arch/arm/boot/zImage" "$work/build/.config" "$KERNEL_OUT/" \
    && cp "$work/build/arch/arm/boot/dts/versatile-pb.dtb" "$KERNEL_OUT/" \
    || die "the kernel's build left no zImage or versatile-pb.dtb"
  # The source and objects are some GB; only the images are used.
  rm -rf "$work"
  stage_mark kernel "$KERNEL_KEY"
fi
