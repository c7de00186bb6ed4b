#!/usr/bin/env bash
# Installs those of the Debian packages named that are not installed: as
# root, or with sudo. With neither, it says which are missing and the
# command that installs them, and fails.
#
#   need-packages.sh PACKAGE...
set -euo pipefail
missing=
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -n "$missing" ] || exit 0
SUDO=
if [ "$(id -u)" != 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps: error: Debian packages missing:$missing (not root, and no sudo to install them);" \
         "as root: apt-get update && apt-get install -y$missing" >&2
    exit 1
  fi
  SUDO=sudo
fi
echo "deps: installing Debian packages:$missing"
# Another build's apt may be at work: wait for its lock, not fail.
APT_WAIT="-o DPkg::Lock::Timeout=900"
$SUDO apt-get $APT_WAIT update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get $APT_WAIT install -y -q $missing
