#!/usr/bin/env bash
# The dependency stages' runner (sourced by build-deps.sh, which has set
# DEPS_DIR and HERE and defined say and die). Run by itself it empties
# the cache: deps/stage.sh clean-cache.
#
#   stage NAME TITLE FUNCTION [INPUT...]
#
# runs FUNCTION (the stage's build) unless the deps folder already has
# the stage with the same key, or the cache has it. The key is a hash of
# what the stage is made from: FUNCTION's text and that of the functions
# it calls, the values of the upper-case variables they use (a file of the
# source tree named by one is taken by its contents, but not one of the
# deps folder), and the INPUTs:
#   file:PATH    a file of the source tree, by its contents
#   fn:NAME      another function, as FUNCTION's own
#   pkg:PACKAGE  a Debian package's version
#   after:NAME   an earlier stage's key
# The stage's files are the new or changed files in the folders named by
# STAGE_OUTPUTS (under DEPS_DIR); before it runs, those folders are left
# with the files of the other stages only. Its output goes to DEPS_DIR/NAME.log;
# the terminal gets its start, a line a minute while it runs, and its end.
#
# The cache is one folder a machine: QUILLMOOR_CACHE when it is set (empty
# or "off": no cache), else /var/cache/quillmoor2x when that can be
# written, else ${XDG_CACHE_HOME:-~/.cache}/quillmoor2x.

STAGE_PY="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/stage_cache.py"
# Debian's own python3 when there is one (it starts at once).
STAGE_PYTHON=$(command -v /usr/bin/python3 || command -v python3)
# Goes up whenever the entries' layout or the keys' making changes.
STAGE_FORMAT=1
# Functions and variables that do not change what a stage makes.
STAGE_SKIP_FNS="say die stage fetch_source check_sha have_deb_src"
STAGE_SKIP_VARS="JOBS STAGE_KEY SUDO"
declare -A STAGE_KEY=()
unset STAGE_CACHE  # the cache folder, once the first stage has chosen it

# The cache folder, or nothing when there is none; one that cannot be
# written is not used, and that is said on standard error.
stage_cache_dir() {
  local dir also=
  if [ "${QUILLMOOR_CACHE+set}" = set ]; then
    case $QUILLMOOR_CACHE in ''|off) return 0;; esac
    dir=$QUILLMOOR_CACHE
  elif mkdir -p /var/cache/quillmoor2x 2>/dev/null && [ -w /var/cache/quillmoor2x ]; then
    dir=/var/cache/quillmoor2x
  else
    dir="${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/quillmoor2x"
    also=" (nor can /var/cache/quillmoor2x)"
  fi
  if mkdir -p "$dir" 2>/dev/null && [ -w "$dir" ]; then echo "$dir"; return 0; fi
  echo "deps: no cache is used: $dir cannot be written$also; QUILLMOOR_CACHE=DIR names another" >&2
}

# A value with the deps folder's and the source tree's paths taken out.
stage_norm() {
  local v=$1
  v=${v//"$DEPS_DIR"/@DEPS@}
  [ "$v" = "$STAGE_ROOT" ] && v=@SRC@
  printf '%s' "${v//"$STAGE_ROOT/"/@SRC@/}"
}

stage_file_sum() {  # PATH: its checksum, or "missing"
  if [ -f "$1" ] && [ -r "$1" ]; then sha256sum < "$1" | cut -d' ' -f1; else echo missing; fi
}

# stage_key_text NAME FUNCTION INPUT...: what the key is made from.
stage_key_text() {
  local name=$1 fns=("$2") i=0 f w v in body all=""
  shift 2
  printf 'format %s\nstage %s\nmachine %s\n' "$STAGE_FORMAT" "$name" "$(uname -m)"
  for v in CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS; do printf 'env %s=%s\n' "$v" "${!v-}"; done
  for in in "$@"; do case $in in fn:*) fns+=("${in#fn:}");; esac; done
  while [ "$i" -lt "${#fns[@]}" ]; do
    f=${fns[$i]}; i=$((i + 1))
    body=$(declare -f "$f") || die "stage $name: no function $f"
    all="$all$body"$'\n'
    for w in $(grep -oE '[A-Za-z_][A-Za-z0-9_]*' <<<"$body" | LC_ALL=C sort -u); do
      case " ${fns[*]} $STAGE_SKIP_FNS " in *" $w "*) continue;; esac
      if declare -F "$w" >/dev/null; then fns+=("$w"); fi
    done
  done
  printf '%s' "$all"
  for v in $(grep -oE '\$\{?[A-Z_][A-Z0-9_]*' <<<"$all" | tr -d '${' | LC_ALL=C sort -u); do
    case " $STAGE_SKIP_VARS " in *" $v "*) continue;; esac
    printf 'var %s=%s\n' "$v" "$(stage_norm "${!v-}")"
    case ${!v-} in
      "$DEPS_DIR"/*) ;;  # made by a stage: its key stands for it
      "$STAGE_ROOT"/*) if [ -f "${!v}" ]; then printf 'file %s %s\n' "$v" "$(stage_file_sum "${!v}")"; fi;;
    esac
  done
  for in in "$@"; do
    case $in in
      file:*) printf 'file %s %s\n' "${in#file:}" "$(stage_file_sum "$STAGE_ROOT/${in#file:}")";;
      pkg:*) printf 'pkg %s\n' "$(dpkg-query -W -f='${Package}=${db:Status-Status} ${Version}' \
                                    "${in#pkg:}" 2>&1 || true)";;
      after:*) v=${in#after:}
               [ -n "${STAGE_KEY[$v]-}" ] || die "stage $name: $v has not been run"
               printf 'after %s=%s\n' "$v" "${STAGE_KEY[$v]}";;
      fn:*) ;;
      *) die "stage $name: unknown input $in";;
    esac
  done
}

# The files and links under the output folders, with what tells a change.
stage_snapshot() {
  local d
  (cd "$DEPS_DIR" && for d in $STAGE_OUTPUTS; do
     if [ -e "$d" ]; then find "$d" \( -type f -o -type l \) -printf '%p\t%s\t%T@\t%i\n'; fi
   done) | LC_ALL=C sort
}

stage_minutes() {  # START (date +%s%N): the minutes since, to a tenth
  awk -v s="$1" -v n="$(date +%s%N)" 'BEGIN { printf "%.1f", (n - s) / 6e10 }'
}

# While PID (the script) runs: a line a minute, with the minutes so far and
# where the log is.
stage_watch() {  # TITLE LOG PID START
  local next=60
  while kill -0 "$3" 2>/dev/null; do
    sleep 5 < /dev/null > /dev/null 2>&1
    [ $(( ($(date +%s%N) - $4) / 1000000000 )) -ge "$next" ] || continue
    next=$((next + 60))
    say "$1: $(stage_minutes "$4") min so far (its log: $2)"
  done
}

stage() {
  local name=$1 title=$2 fn=$3 text key cache rc=0 start log wpid
  shift 3
  STAGE_ROOT=$(cd "$HERE/.." && pwd)
  text=$(stage_key_text "$name" "$fn" "$@")
  key=$(sha256sum <<<"$text" | cut -c1-32)
  STAGE_KEY[$name]=$key
  if [ "$(cat "$DEPS_DIR/$name.stamp" 2>/dev/null)" = "$key" ] \
     && "$STAGE_PYTHON" "$STAGE_PY" check "$DEPS_DIR" "$name"; then
    return 0
  fi
  rm -f "$DEPS_DIR/$name.stamp"
  # shellcheck disable=SC2086
  "$STAGE_PYTHON" "$STAGE_PY" clear "$DEPS_DIR" "$name" $STAGE_OUTPUTS
  printf '%s\n' "$text" > "$DEPS_DIR/$name.key"
  # Chosen once a run, so that an unusable one is said once.
  [ "${STAGE_CACHE+set}" = set ] || STAGE_CACHE=$(stage_cache_dir)
  cache=$STAGE_CACHE
  if [ -n "$cache" ]; then
    "$STAGE_PYTHON" "$STAGE_PY" restore "$cache" "$name" "$key" "$DEPS_DIR" "$STAGE_ROOT" || rc=$?
    if [ "$rc" = 0 ]; then
      echo "$key" > "$DEPS_DIR/$name.stamp"
      say "$title from the cache"
      return 0
    fi
  fi
  say "building $title"
  start=$(date +%s%N)
  log="$DEPS_DIR/$name.log"
  stage_snapshot > "$DEPS_DIR/$name.before"
  stage_watch "$title" "$log" "$$" "$start" &
  wpid=$!
  # In the foreground (an interrupt reaches it), in a subshell of its own
  # with errexit on, as in the script.
  set +e
  (set -e; "$fn") > "$log" 2>&1 < /dev/null
  rc=$?
  set -e
  kill "$wpid" 2>/dev/null || true
  wait "$wpid" 2>/dev/null || true
  if [ "$rc" != 0 ]; then
    grep -E '(^|[^A-Za-z])([Ee]rror|ERROR)' "$log" | grep -v '^deps: error' | head -n 20 || true
    tail -n 10 "$log"
    die "$title failed after $(stage_minutes "$start") min (its log: $log)"
  fi
  stage_snapshot | LC_ALL=C comm -13 "$DEPS_DIR/$name.before" - | cut -f1 > "$DEPS_DIR/$name.outputs"
  rm -f "$DEPS_DIR/$name.before"
  if [ -n "$cache" ]; then
    "$STAGE_PYTHON" "$STAGE_PY" publish "$cache" "$name" "$key" "$DEPS_DIR" "$STAGE_ROOT" \
      "$DEPS_DIR/$name.key" < "$DEPS_DIR/$name.outputs" \
      || say "$title could not be stored in the cache $cache"
  fi
  "$STAGE_PYTHON" "$STAGE_PY" record "$DEPS_DIR" "$name" < "$DEPS_DIR/$name.outputs"
  rm -f "$DEPS_DIR/$name.outputs"
  echo "$key" > "$DEPS_DIR/$name.stamp"
  say "$title built in $(stage_minutes "$start") min"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case ${1-} in
    clean-cache)
      dir=$(stage_cache_dir)
      if [ -n "$dir" ]; then "$STAGE_PYTHON" "$STAGE_PY" clean "$dir"; echo "deps: emptied the cache $dir"
      else echo "deps: no cache"; fi;;
    *) echo "usage: stage.sh clean-cache" >&2; exit 2;;
  esac
fi
