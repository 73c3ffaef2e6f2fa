#!/bin/bash
# Measured run of the real main window under Xvfb: a simulated device streams sequence frames into a
# pseudo-terminal, the window (shown at 1920 x 540 on a 1920 x 1080 screen, all ten traces on,
# default axis modes) reads it for the given time at each rate. Prints per rate the window's CPU
# (the whole process: reader thread, decoding, painting), the X server's CPU over the same time and
# the frames lost: gaps in the frame numbers the window took. Frames after the last one taken are
# shown apart: the device closes its end when done, which hangs the line up with the last bytes
# still in the kernel (an unplug), and the decoder holds a stream's last frame until the next "$".
#
#   bench/measured_run.sh [build dir] [seconds] [rates...]      defaults: build 60 1000 30000
#   PROBE_ARGS="--channel-view 1" bench/measured_run.sh ...    the channel-independent view open too
#   SIGNAL=waves bench/measured_run.sh ...     the simulator's usual waveforms (frame numbers hidden in
#                                             the low bits of CH1-CH3) instead of a ramp on all ten
#   PIN=1 bench/measured_run.sh ...            the window pinned to the last core (steadier figures
#                                             when comparing builds; see bench/compare_builds.sh)
set -u
BUILD=${1:-build}
SECS=${2:-60}
shift 2 2>/dev/null || shift $#
RATES=${*:-1000 30000}
PROBE=$BUILD/bench_measured_probe
DEVSIM=$BUILD/wavemonix-devsim
for f in "$PROBE" "$DEVSIM"; do
  [ -x "$f" ] || { echo "missing $f (build the targets bench_measured_probe and wavemonix-devsim)" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 2; }

WORK=$(mktemp -d)
chmod 700 "$WORK"
mkdir -m 700 "$WORK/run" "$WORK/home"
export XDG_RUNTIME_DIR=$WORK/run HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/config
XPID=""
DPID=""
cleanup() {
  [ -n "$DPID" ] && kill "$DPID" 2>/dev/null
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

DISPNUM=$((90 + RANDOM % 400))
Xvfb ":$DISPNUM" -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XPID=$!
export DISPLAY=":$DISPNUM" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$DISPNUM" ] && break; sleep 0.1; done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
HZ=$(getconf CLK_TCK)

echo "signal: ${SIGNAL:-ramp}, $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%Y-%m-%d %H:%M UTC')"
for RATE in $RATES; do
  N=$((RATE * SECS))
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "${SIGNAL:-ramp}" = waves ]; then MODE=--stamped; STAMP="--stamped 1"; else MODE=--sequence; STAMP=""; fi
  "$DEVSIM" --rate "$RATE" --count "$N" $MODE --print-path --name "perf$$" >"$WORK/devsim.out" 2>&1 &
  DPID=$!
  PORT=""
  for _ in $(seq 100); do
    PORT=$(awk 'NR==1{print $1}' "$WORK/devsim.out" 2>/dev/null)
    [ -n "$PORT" ] && break
    sleep 0.05
  done
  [ -n "$PORT" ] || { echo "the device did not start" >&2; cat "$WORK/devsim.out" >&2; exit 1; }
  X0=$(ticks "$XPID")
  T0=$(date +%s.%N)
  PINNED=()
  [ -n "${PIN:-}" ] && command -v taskset >/dev/null && PINNED=(taskset -c "$(( $(nproc) - 1 ))")
  OUT=$("${PINNED[@]}" "$PROBE" --port "$PORT" --frames "$N" --limit $((SECS * 3 + 30)) $STAMP ${PROBE_ARGS:-} 2>"$WORK/probe.err")
  T1=$(date +%s.%N)
  X1=$(ticks "$XPID")
  wait "$DPID" 2>/dev/null
  DPID=""
  echo "$OUT" | sed 's/^/  /'
  read -r _ TAKEN _ FIRST _ LAST _ GAPS _ COUNTER <<<"$(echo "$OUT" | grep '^frames')"
  read -r _ CPU _ WALL _ PCT _ <<<"$(echo "$OUT" | grep '^cpu_s')"
  if [ -z "${TAKEN:-}" ] || [ -z "${PCT:-}" ]; then
    echo "probe failed:" >&2; cat "$WORK/probe.err" >&2; exit 1
  fi
  MISSING_END=$(( N - 1 - LAST ))
  XPCT=$(awk -v a="$X0" -v b="$X1" -v hz="$HZ" -v t0="$T0" -v t1="$T1" 'BEGIN{printf "%.1f", 100*(b-a)/hz/(t1-t0)}')
  RATE_SEEN=$(awk -v n="$TAKEN" -v w="$WALL" 'BEGIN{printf "%.0f", n/w}')
  printf "%6d frames/s, %d s: window CPU %s %% of a core, X server %s %%, frames taken %d (%s/s), lost %d, not taken after the last one (hang-up tail) %d\n" \
    "$RATE" "$SECS" "$PCT" "$XPCT" "$TAKEN" "$RATE_SEEN" "$GAPS" "$MISSING_END"
  echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
done
