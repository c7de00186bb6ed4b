# The kernel the checks boot under qemu-system-arm (sourced by cross-deps.sh
# in arm-sim mode, which has set DEPS_DIR, SRC, HERE and JOBS): Debian's
# Linux 6.1 source, built for qemu's versatilepb machine with an ARMv4T
# core and the old ARM ABI only, into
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
# The version apt-get download fetches (the one of a .deb already in $SRC
# when apt does not know the package).
KERNEL_VERSION=$(apt-cache show --no-all-versions "$KERNEL_PKG" 2>/dev/null | sed -n 's/^Version: //p' | head -n1)
if [ -z "$KERNEL_VERSION" ]; then
  KERNEL_VERSION=$(ls "$SRC"/${KERNEL_PKG}_*_all.deb 2>/dev/null | tail -n1 | sed 's/.*_\(.*\)_all\.deb$/\1/')
fi
[ -n "$KERNEL_VERSION" ] || die "apt knows no $KERNEL_PKG (apt-get update?)"

# The options the checks rely on, as the finished configuration must have them.
KERNEL_MUST="CONFIG_CPU_ARM925T=y CONFIG_ARCH_MULTI_V4T=y CONFIG_ARCH_VERSATILE=y
  CONFIG_FPE_NWFPE=y CONFIG_BLK_DEV_INITRD=y CONFIG_DEVTMPFS=y CONFIG_TMPFS=y
  CONFIG_SERIAL_AMBA_PL011_CONSOLE=y CONFIG_POWER_RESET_VERSATILE=y"
KERNEL_MUST_NOT="CONFIG_AEABI CONFIG_OABI_COMPAT CONFIG_FUTEX CONFIG_ARCH_OMAP1 CONFIG_MODULES"

kernel_make() {  # in the kernel work folder of arm_kernel
  make -C "$ksrc" O="$work/build" ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- "$@"
}
arm_kernel() {
  local deb="$SRC/${KERNEL_PKG}_${KERNEL_VERSION}_all.deb" work="$DEPS_DIR/kernel-work" tarball ksrc o
  if [ ! -f "$deb" ]; then
    (cd "$SRC" && apt-get download -q "$KERNEL_PKG=$KERNEL_VERSION") \
      || die "apt-get download $KERNEL_PKG=$KERNEL_VERSION failed"
  fi
  [ -f "$deb" ] || die "apt-get download left no $deb"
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
  kernel_make versatile_defconfig \
    && "$ksrc/scripts/kconfig/merge_config.sh" -m -O "$work/build" "$work/build/.config" \
         "$HERE/arm-kernel/qemu-oabi.config" \
    && kernel_make olddefconfig \
    || die "the kernel's configuration failed"
  for o in $KERNEL_MUST; do
    grep -qx "$o" "$work/build/.config" || die "the kernel's configuration lacks $o"
  done
  for o in $KERNEL_MUST_NOT; do
    ! grep -q "^$o=" "$work/build/.config" || die "the kernel's configuration has $o"
  done
  kernel_make -j "$JOBS" zImage versatile-pb.dtb || die "the kernel's build failed"
  cp "$work/build/arch/arm/boot/zImage" "$work/build/.config" "$KERNEL_OUT/" \
    && cp "$work/build/arch/arm/boot/dts/versatile-pb.dtb" "$KERNEL_OUT/" \
    || die "the kernel's build left no zImage or versatile-pb.dtb"
  # The source and objects are some GB; only the images are used.
  rm -rf "$work"
}
# Built with Debian's cross compiler alone (not the handheld's runtime).
# shellcheck disable=SC2086
stage kernel "the checks' kernel ($KERNEL_PKG $KERNEL_VERSION, old ARM ABI, ARM925T)" arm_kernel \
  file:deps/arm-kernel/linux-6.1-arm925t.patch file:deps/arm-kernel/qemu-oabi.config \
  $CROSS_TOOLS pkg:flex pkg:bison pkg:bc
