#!/usr/bin/env bash
# Starts the game on the simulated console: in a window when there is a
# display, from the run folder; otherwise headless with the demo script, in
# a folder of its own (so the demo leaves your settings and scores alone),
# with its screenshots in a folder named at the end. A window that cannot be
# opened (the console then stops at once) gives the demo too.
set -euo pipefail
BUILD=${1:?usage: run.sh BUILD_DIR}
RUN="$BUILD/run"
HERE=$(cd "$(dirname "$0")" && pwd)
WINDOW_REFUSAL="gp2x-sim: cannot open the window "
# One run at a time on a build: a second would share the run folder's log
# and table, or delete the demo's folders under the first. The lock is
# held until this script ends; the game does not inherit it (9>&-).
exec 9> "$BUILD/run.lock"
if ! flock -n 9; then
  echo "run.sh: another run is playing on $BUILD (make run): start this one once it has ended" >&2
  exit 1
fi
start="playing the demo headless"
if [ "${GP2X_SIM_DISPLAY:-}" != none ] && [ -n "${GP2X_SIM_DISPLAY:-}${DISPLAY:-}" ]; then
  why="$BUILD/window-refusal.txt"
  rm -f "$why"
  status=0
  # The console's standard error passes through a line at a time, as it
  # comes, but for the line that says the window cannot be opened: kept
  # for the one line below.
  { (cd "$RUN" && exec ./Quillmoor2X 9>&-) 2>&1 1>&3 3>&- |
      while IFS= read -r line || [ -n "$line" ]; do
        case $line in
          "$WINDOW_REFUSAL"*) printf '%s\n' "$line" >> "$why";;
          *) printf '%s\n' "$line" >&2;;
        esac
      done
  } 3>&1 || status=$?
  if [ "$status" != 2 ] || [ ! -s "$why" ]; then exit "$status"; fi
  start="the window cannot be opened $(sed "s/^$WINDOW_REFUSAL//; s/; GP2X_SIM_DISPLAY=none.*//" "$why"): playing the demo headless instead"
fi
DEMO="$BUILD/demo-run"
SHOTS="$BUILD/demo-shots"
rm -rf "$DEMO" "$SHOTS"
mkdir -p "$DEMO/data" "$SHOTS"
cp "$RUN/data/gfx.dat" "$RUN/data/sfx.dat" "$DEMO/data/"
cd "$DEMO"
echo "$start (about 50 s)..."
status=0
# The fixed clock gives the demo's level the same seed every time.
GP2X_SIM_DISPLAY=none GP2X_SIM_SCRIPT="$HERE/demo.script" GP2X_SIM_SHOT_DIR="$SHOTS" \
  GP2X_SIM_TIME=1007 "$RUN/Quillmoor2X" 9>&- || status=$?
echo "demo finished (exit status $status); its log is $DEMO/log.txt; screenshots in $SHOTS:"
ls "$SHOTS"
exit $status
