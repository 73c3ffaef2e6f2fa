#!/bin/bash
# The toolkit's floor under the measured run: bench_toolkit_floor's window (the measured run's size,
# repainted about 33 times a second, nothing of the program in it) under its own Xvfb, pinned to one
# core like bench/compare_builds.sh, for each kind of refresh. Prints the window's CPU over its
# refreshes and the X server's over the whole run (the window being shown, its first second, too).
#
#   bench/toolkit_floor.sh [build dir] [seconds]      defaults: build 20
set -u
BUILD=${1:-build}
SECS=${2:-20}
FLOOR=$BUILD/bench_toolkit_floor
[ -x "$FLOOR" ] || { echo "missing $FLOOR (build the target bench_toolkit_floor)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 2; }
WORK=$(mktemp -d)
chmod 700 "$WORK"
export XDG_RUNTIME_DIR=$WORK
XPID=""
trap '[ -n "$XPID" ] && kill "$XPID" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
HZ=$(getconf CLK_TCK)
PINNED=()
command -v taskset >/dev/null && PINNED=(taskset -c "$(( $(nproc) - 1 ))")
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%Y-%m-%d %H:%M UTC')"
for run in "0 0" "2 0" "2 10" "1 10"; do
  DISPNUM=$((90 + RANDOM % 400))
  Xvfb ":$DISPNUM" -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XPID=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$DISPNUM" ] && break; sleep 0.1; done
  X0=$(ticks "$XPID")
  T0=$(date +%s.%N)
  # shellcheck disable=SC2086
  LINE=$(DISPLAY=":$DISPNUM" QT_QPA_PLATFORM=xcb "${PINNED[@]}" "$FLOOR" $run "$SECS")
  RC=$?
  T1=$(date +%s.%N)
  X1=$(ticks "$XPID")
  kill "$XPID" 2>/dev/null
  wait "$XPID" 2>/dev/null
  XPID=""
  [ "$RC" = 0 ] && [ -n "$LINE" ] || { echo "bench_toolkit_floor $run failed (exit $RC)" >&2; exit 1; }
  echo "$LINE, X server $(awk -v t=$((X1 - X0)) -v hz="$HZ" -v a="$T0" -v b="$T1" 'BEGIN {printf "%.1f", 100 * t / hz / (b - a)}') %"
done
