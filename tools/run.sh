#!/usr/bin/env bash
# Starts the game on the simulated console: in a window when there is a
# display, from the run folder; otherwise headless with the demo script, in
# a folder of its own (so the demo leaves your settings and scores alone),
# with its screenshots in a folder named at the end.
set -euo pipefail
BUILD=${1:?usage: run.sh BUILD_DIR}
RUN="$BUILD/run"
HERE=$(cd "$(dirname "$0")" && pwd)
if [ -n "${DISPLAY:-}" ] && [ "${GP2X_SIM_DISPLAY:-window}" != none ]; then
  cd "$RUN"
  exec ./Quillmoor2X
fi
DEMO="$BUILD/demo-run"
SHOTS="$BUILD/demo-shots"
rm -rf "$DEMO" "$SHOTS"
mkdir -p "$DEMO/data" "$SHOTS"
cp "$RUN/data/gfx.dat" "$RUN/data/sfx.dat" "$DEMO/data/"
cd "$DEMO"
echo "playing the demo headless (about 50 s)..."
status=0
# The fixed clock gives the demo's level the same seed every time.
GP2X_SIM_DISPLAY=none GP2X_SIM_SCRIPT="$HERE/demo.script" GP2X_SIM_SHOT_DIR="$SHOTS" \
  GP2X_SIM_TIME=1007 "$RUN/Quillmoor2X" || status=$?
echo "demo finished (exit status $status); its log is $DEMO/log.txt; screenshots in $SHOTS:"
ls "$SHOTS"
exit $status
