#!/bin/bash
# Measured run of the program a user starts: build/wavemonix --port PORT, nothing else. A simulated
# device streams sequence frames (every value is the frame number) into a pseudo-terminal; the
# window is shown at 1920 x 540 on a 1920 x 1080 Xvfb screen with all ten traces on and the default
# axis modes. Per rate it prints:
#   - the whole process's CPU over the streaming time (every thread, plus any helper process it
#     started), and the X server's CPU over the same time;
#   - frames skipped at the pseudo-terminal: the device does not wait, and frames whose time came
#     while the port was full are never sent (the device runs at real-time priority where allowed,
#     so it is on time and a skip means the program did not read);
#   - frames lost after arrival: after the stream the window's quick save (F11) is read back and
#     its CH1 row must hold every frame number sent, in order (the last frame is held by the
#     decoder until the next "$" and is not counted as lost);
#   - resident memory (VmRSS) before streaming and at the end, helpers included.
# Before it measures, it checks that the process whose window it found is build/wavemonix.
#
#   bench/measured_run.sh [build dir] [seconds] [rates...]    defaults: build 60 1000 30000
#   VIEWS="channels points3d" bench/measured_run.sh ...      extension views open too (--view)
#   EXTRA_SETTINGS='"Spectrum-Channels":{"REG_DWORD":15}' ...  more stored settings, as JSON members
#   WARMUP=70 bench/measured_run.sh ...                      stream that long before measuring
#   LOAD=2 bench/measured_run.sh ...                         with that many competing busy loops
#   PIN=1 bench/measured_run.sh ...                          the program pinned to the last core
#                                                            (steadier when comparing builds)
#   SOURCE=tcp bench/measured_run.sh ...                     the device streams over TCP on 127.0.0.1
#                                                            (--port tcp://127.0.0.1:P); SOURCE=udp:
#                                                            one datagram per frame (--port udp://:P)
set -u
BUILD=${1:-build}
SECS=${2:-60}
shift 2 2>/dev/null || shift $#
RATES=${*:-1000 30000}
APP=$(readlink -f "$BUILD/wavemonix")
DEVSIM=$BUILD/wavemonix-devsim
for f in "$APP" "$DEVSIM"; do
  [ -x "$f" ] || { echo "missing $f (build the targets wavemonix and wavemonix-devsim)" >&2; exit 2; }
done
for t in Xvfb xdotool python3; do
  command -v $t >/dev/null || { echo "$t is not installed" >&2; exit 2; }
done

WORK=$(mktemp -d)
chmod 700 "$WORK"
XPID="" DPID="" APID="" LOADPIDS=""
cleanup() {
  for p in $APID $DPID $LOADPIDS $XPID; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

DISPNUM=$((90 + RANDOM % 400))
Xvfb ":$DISPNUM" -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XPID=$!
export DISPLAY=":$DISPNUM" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$DISPNUM" ] && break; sleep 0.1; done

for _ in $(seq "${LOAD:-0}"); do (while :; do :; done) & LOADPIDS="$LOADPIDS $!"; done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# CPU ticks of a process and of every helper process it started
tree_ticks() {
  local t; t=$(ticks "$1")
  for c in $(pgrep -P "$1"); do t=$((t + $(tree_ticks "$c"))); done
  echo "$t"
}
rss_kb() { awk '/^VmRSS/{print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
tree_rss_kb() {
  local r; r=$(rss_kb "$1")
  for c in $(pgrep -P "$1"); do r=$((r + $(tree_rss_kb "$c"))); done
  echo "$r"
}
HZ=$(getconf CLK_TCK)
RT=()
chrt -f 2 true 2>/dev/null && RT=(chrt -f 2)

echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%Y-%m-%d %H:%M UTC'), busy loops: ${LOAD:-0}, views: ${VIEWS:-none}, source: ${SOURCE:-pty}"
for RATE in $RATES; do
  WARM=${WARMUP:-0}
  N=$((RATE * (SECS + WARM)))
  DELAY=6
  RUN=$WORK/run-$RATE
  mkdir -m 700 -p "$RUN/xdg" "$RUN/home/config"
  export XDG_RUNTIME_DIR=$RUN/xdg HOME=$RUN/home XDG_CONFIG_HOME=$RUN/home/config
  # Not a first start (no agreement), all ten channels on.
  SET="$XDG_CONFIG_HOME/{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}"
  mkdir -p "$SET"
  printf '{"D3635DD6-74B6-A042-F8FB-AF8226A46CC0":{"REG_BINARY_DOUBLE":5},"D7AC265A-A874-0C7A-29FC-18898A6BBF25":{"REG_DWORD":1023}%s}' "${EXTRA_SETTINGS:+,$EXTRA_SETTINGS}" \
    >"$SET/{1EB6E5DE-4129-4F5C-DF26-30F579842184}.json"
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  NETPORT=$((20000 + RANDOM % 20000))
  NET=()
  case "${SOURCE:-pty}" in
    tcp) NET=(--tcp-listen "$NETPORT") ;;
    udp) NET=(--udp "127.0.0.1:$NETPORT") ;;
  esac
  "${RT[@]}" "$DEVSIM" --rate "$RATE" --count "$N" --sequence --hold --delay "$DELAY" --print-path --name "perf$$" "${NET[@]}" \
    >"$RUN/devsim.out" 2>"$RUN/devsim.err" &
  DPID=$!
  PORT=""
  for _ in $(seq 100); do
    PORT=$(awk 'NR==1{print $1}' "$RUN/devsim.out" 2>/dev/null)
    [ -n "$PORT" ] && break
    sleep 0.05
  done
  [ -n "$PORT" ] || { echo "the device did not start" >&2; cat "$RUN/devsim.err" >&2; exit 1; }
  [ "${SOURCE:-pty}" = udp ] && PORT="udp://127.0.0.1:$NETPORT"
  T_START=$(date +%s.%N)
  VIEWARGS=()
  for v in ${VIEWS:-}; do VIEWARGS+=(--view "$v"); done
  PINNED=()
  [ -n "${PIN:-}" ] && command -v taskset >/dev/null && PINNED=(taskset -c "$(( $(nproc) - 1 ))")
  WAVEMONIX_FEED_BASE=none QT_LOGGING_RULES="qt.webenginecontext.info=false" \
    "${PINNED[@]}" "$APP" --port "$PORT" "${VIEWARGS[@]}" >"$RUN/app.out" 2>"$RUN/app.err" &
  APID=$!
  WID=$(timeout 90 xdotool search --sync --pid "$APID" --name '^Wavemonix' 2>/dev/null | head -1)
  [ -n "$WID" ] || WID=$(xdotool search --pid "$APID" 2>/dev/null | head -1)
  [ -n "$WID" ] || { echo "no window of the program appeared" >&2; cat "$RUN/app.err" >&2; exit 1; }
  # the numbers must come from the process the user starts
  [ "$(readlink -f /proc/$APID/exe)" = "$APP" ] || { echo "process $APID is not $APP" >&2; exit 1; }
  [ "$(xdotool getwindowpid "$WID")" = "$APID" ] || { echo "window $WID is not the program's" >&2; exit 1; }
  xdotool windowmove "$WID" 0 0 windowsize "$WID" 1920 540
  # wait out the start-up; streaming begins DELAY seconds after the device was started
  LEFT=$(awk -v s="$T_START" -v d="$DELAY" -v n="$(date +%s.%N)" 'BEGIN{x=s+d-n-0.5; print (x>0?x:0)}')
  sleep "$LEFT"
  RSS0=$(tree_rss_kb "$APID")
  HELPERS0=$(pgrep -P "$APID" | wc -l)
  sleep 0.5
  sleep "$WARM"
  READER=$(grep -lE '^(serial|net)-reader$' /proc/$APID/task/*/comm 2>/dev/null | head -1 | xargs -r dirname)
  wakeups() { [ -n "$READER" ] && awk '/^voluntary_ctxt_switches/{print $2}' "$READER/status" 2>/dev/null || echo 0; }
  W0=$(wakeups)
  A0=$(tree_ticks "$APID"); X0=$(ticks "$XPID"); T0=$(date +%s.%N)
  sleep "$SECS"
  for _ in $(seq 600); do grep -q '^devsim: sent' "$RUN/devsim.err" && break; sleep 0.1; done
  A1=$(tree_ticks "$APID"); X1=$(ticks "$XPID"); T1=$(date +%s.%N)
  W1=$(wakeups)
  POLICY=$([ -n "$READER" ] && awk '{print ($41 ? "real-time" : "nice " $19)}' "$READER/stat" 2>/dev/null)
  RSS1=$(tree_rss_kb "$APID")
  HELPERS1=$(pgrep -P "$APID" | wc -l)
  read -r _ _ SENT _ _ SKIPPED <<<"$(grep '^devsim: sent' "$RUN/devsim.err")"
  # let the window take the tail, then quick-save what it holds
  sleep 2
  xdotool windowfocus --sync "$WID" 2>/dev/null
  xdotool key --window "$WID" F11
  OUTDIR="$HOME/Documents/Tervane/Wavemonix"
  CSV=""
  for _ in $(seq 600); do
    CSV=$(ls "$OUTDIR"/*.csv 2>/dev/null | head -1)
    [ -n "$CSV" ] && [ -z "$(ls "$OUTDIR"/.*.csv* 2>/dev/null)" ] && break
    sleep 0.1
  done
  sleep 1
  kill "$APID" 2>/dev/null; wait "$APID" 2>/dev/null; APID=""
  kill "$DPID" 2>/dev/null; wait "$DPID" 2>/dev/null; DPID=""
  [ -n "$CSV" ] || { echo "the quick save wrote no file" >&2; cat "$RUN/app.err" >&2; exit 1; }
  read -r TAKEN GAPS LAST <<<"$(python3 - "$CSV" <<'EOF'
import sys
taken = gaps = 0
last = -1
with open(sys.argv[1], "rb") as f:
    f.readline()
    row = f.readline().rstrip(b"\r\n").split(b",")[1:]
for v in row:
    n = int(float(v))
    if last >= 0 and n != (last + 1) % 16777216:
        gaps += (n - last - 1) % 16777216
    last = n
    taken += 1
print(taken, gaps, last)
EOF
)"
  CPU=$(awk -v a="$A0" -v b="$A1" -v hz="$HZ" -v t0="$T0" -v t1="$T1" 'BEGIN{printf "%.1f", 100*(b-a)/hz/(t1-t0)}')
  XPCT=$(awk -v a="$X0" -v b="$X1" -v hz="$HZ" -v t0="$T0" -v t1="$T1" 'BEGIN{printf "%.1f", 100*(b-a)/hz/(t1-t0)}')
  TAIL=$(( SENT - TAKEN - GAPS ))
  [ "$WARM" -gt 0 ] && echo "        (measured after $WARM s of streaming)"
  printf "%6d frames/s, %d s: wavemonix CPU %s %% of a core (all threads and helpers), X server %s %%\n" "$RATE" "$SECS" "$CPU" "$XPCT"
  printf "        frames sent %d, skipped at the pseudo-terminal %d, taken %d, lost after arrival %d, held at the end %d\n" \
    "$SENT" "$SKIPPED" "$TAKEN" "$GAPS" "$TAIL"
  printf "        reader thread: %s wake-ups a second, %s\n" \
    "$(awk -v a="$W0" -v b="$W1" -v t0="$T0" -v t1="$T1" 'BEGIN{printf "%.0f", (b-a)/(t1-t0)}')" "${POLICY:-not found}"
  printf "        resident memory before streaming %d MB, at the end %d MB; helper processes %d / %d\n" \
    $((RSS0 / 1024)) $((RSS1 / 1024)) "$HELPERS0" "$HELPERS1"
  echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
done
