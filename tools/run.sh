#!/usr/bin/env bash
# Starts the game on the simulated console from its run folder: in a window
# when there is a display, otherwise headless with the demo script, whose
# screenshots land in a folder named at the end.
set -euo pipefail
BUILD=${1:?usage: run.sh BUILD_DIR}
RUN="$BUILD/run"
HERE=$(cd "$(dirname "$0")" && pwd)
cd "$RUN"
if [ -n "${DISPLAY:-}" ] && [ "${GP2X_SIM_DISPLAY:-window}" != none ]; then
  exec ./Quillmoor2X
fi
SHOTS="$BUILD/demo-shots"
rm -rf "$SHOTS"; mkdir -p "$SHOTS"
status=0
GP2X_SIM_DISPLAY=none GP2X_SIM_SCRIPT="$HERE/demo.script" GP2X_SIM_SHOT_DIR="$SHOTS" \
  ./Quillmoor2X || status=$?
echo "demo finished (exit status $status); screenshots in $SHOTS:"
ls "$SHOTS"
exit $status
