#!/bin/bash
# Measured run of MQTT on this machine, with a real broker (/usr/sbin/mosquitto) on 127.0.0.1.
#
# 1. Loggers: a simulated device streams sequence frames (every value is the frame number) into a
#    pseudo-terminal at RATE frames/s; wavemonix-logger reads it and publishes at QoS 1
#    (--mqtt ... --qos 1); a second wavemonix-logger subscribes (--port mqtt://...). It prints
#    the frames each one took, the frames lost between them (the subscriber's CH1 row must hold
#    every number the publisher's holds, in order), whether the two files are identical, and the
#    CPU of the publisher, the subscriber and the broker.
# 2. The window at WINDOW_RATE frames/s, measured by bench/measured_run.sh twice: as it is, and
#    publishing every frame to the broker (WAVEMONIX_MQTT_PUBLISH, QoS 1), with a subscriber.
#
#   bench/mqtt_run.sh [build dir] [seconds] [rate] [window seconds] [window rate]
#   defaults: build 20 30000 30 1000;  SKIP_WINDOW=1 leaves part 2 out
set -u
BUILD=${1:-build}
SECS=${2:-20}
RATE=${3:-30000}
WSECS=${4:-30}
WRATE=${5:-1000}
LOGGER=$BUILD/wavemonix-logger
DEVSIM=$BUILD/wavemonix-devsim
HERE=$(dirname "$(readlink -f "$0")")
for f in "$LOGGER" "$DEVSIM" /usr/sbin/mosquitto; do
  [ -x "$f" ] || { echo "missing $f (build wavemonix-logger and wavemonix-devsim; apt-get install mosquitto)" >&2; exit 2; }
done

WORK=$(mktemp -d)
chmod 700 "$WORK"
mkdir -m 700 "$WORK/run"
export XDG_RUNTIME_DIR=$WORK/run
BPID="" DPID="" SPID="" PPID_=""
cleanup() {
  for p in $PPID_ $SPID $DPID $BPID; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
HZ=$(getconf CLK_TCK)
pct() { awk -v a="$1" -v b="$2" -v hz="$HZ" -v t="$3" 'BEGIN{printf "%.1f", 100*(b-a)/hz/t}'; }

PORT=$((20000 + RANDOM % 20000))
cat >"$WORK/broker.conf" <<EOF
user $(id -un)
listener $PORT 127.0.0.1
allow_anonymous true
max_queued_messages 100000
EOF
/usr/sbin/mosquitto -c "$WORK/broker.conf" >"$WORK/broker.log" 2>&1 &
BPID=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.05; done
URL=mqtt://127.0.0.1:$PORT

echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%Y-%m-%d %H:%M UTC'), mosquitto $(/usr/sbin/mosquitto -h 2>/dev/null | awk 'NR==1{print $3}')"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- 1. logger to logger through the broker --------------------------------------------------
N=$((RATE * SECS))
"$LOGGER" --port "$URL/bench/frames" -o "$WORK/sub.csv" --stats 2>"$WORK/sub.err" &
SPID=$!
for _ in $(seq 200); do grep -q '已连接' "$WORK/sub.err" && break; sleep 0.05; done
RT=()
chrt -f 2 true 2>/dev/null && RT=(chrt -f 2)
# one more frame than taken: it settles the last counted one
"${RT[@]}" "$DEVSIM" --rate "$RATE" --count $((N + 1)) --sequence --hold --delay 2 --print-path --name "mq$$" \
  >"$WORK/devsim.out" 2>"$WORK/devsim.err" &
DPID=$!
PTY=""
for _ in $(seq 100); do PTY=$(awk 'NR==1{print $1}' "$WORK/devsim.out" 2>/dev/null); [ -n "$PTY" ] && break; sleep 0.05; done
[ -n "$PTY" ] || { echo "the device did not start" >&2; exit 1; }
"$LOGGER" --port "$PTY" -o "$WORK/pub.csv" --frames "$N" --mqtt "$URL" --topic bench/frames --qos 1 --stats \
  2>"$WORK/pub.err" &
PPID_=$!
P0=$(ticks "$PPID_"); S0=$(ticks "$SPID"); B0=$(ticks "$BPID"); T0=$(date +%s.%N)
P1=$P0
while kill -0 "$PPID_" 2>/dev/null; do P1=$(ticks "$PPID_"); sleep 0.2; done
wait "$PPID_"; PUBRC=$?; PPID_=""
T1=$(date +%s.%N)
# the subscriber has every frame once its figures say so (the last one waits for the stream's end)
for _ in $(seq 600); do
  GOT=$(grep -o 'frames [0-9]*,' "$WORK/sub.err" | tail -1 | tr -dc 0-9)
  [ "${GOT:-0}" -ge $((N - 1)) ] && break
  sleep 0.1
done
S1=$(ticks "$SPID"); B1=$(ticks "$BPID"); T2=$(date +%s.%N)
kill -TERM "$SPID"; wait "$SPID"; SUBRC=$?; SPID=""
kill "$DPID" 2>/dev/null; wait "$DPID" 2>/dev/null; DPID=""
ELAPSED=$(awk -v a="$T0" -v b="$T1" 'BEGIN{print b-a}')
ELAPSED2=$(awk -v a="$T0" -v b="$T2" 'BEGIN{print b-a}')
count() {
  python3 - "$1" <<'EOF'
import sys
taken = gaps = 0
last = -1
try:
    with open(sys.argv[1], "rb") as f:
        f.readline()
        row = f.readline().rstrip(b"\r\n").split(b",")[1:]
except OSError:
    row = []
for v in row:
    n = int(float(v))
    if last >= 0 and n != (last + 1) % 16777216:
        gaps += (n - last - 1) % 16777216
    last = n
    taken += 1
print(taken, gaps)
EOF
}
read -r PUBN PUBGAPS <<<"$(count "$WORK/pub.csv")"
read -r SUBN SUBGAPS <<<"$(count "$WORK/sub.csv")"
SAME=no
cmp -s "$WORK/pub.csv" "$WORK/sub.csv" && SAME=yes
printf "logger -> broker (QoS 1) -> logger, %d frames/s for %d s:\n" "$RATE" "$SECS"
printf "        device: %s\n" "$(grep '^devsim' "$WORK/devsim.err")"
printf "        publisher: %d frames taken (exit %d), %s\n" "$PUBN" "$PUBRC" "$(grep '^mqtt frames published' "$WORK/pub.err")"
printf "        %s\n" "$(grep '^mqtt frames dropped' "$WORK/pub.err")"
printf "        subscriber: %d frames taken (exit %d), gaps in its sequence %d\n" "$SUBN" "$SUBRC" "$SUBGAPS"
printf "        frames lost between them: %d; files identical: %s\n" $((PUBN - SUBN)) "$SAME"
printf "        CPU (%% of a core): publisher %s, subscriber %s, broker %s (over %.1f s)\n" \
  "$(pct "$P0" "$P1" "$ELAPSED")" "$(pct "$S0" "$S1" "$ELAPSED2")" "$(pct "$B0" "$B1" "$ELAPSED2")" "$ELAPSED2"

# --- 2. the window with and without publishing -----------------------------------------------
if [ -z "${SKIP_WINDOW:-}" ]; then
  "$LOGGER" --port "$URL/bench/window" -o "$WORK/wsub.csv" 2>"$WORK/wsub.err" &
  SPID=$!
  echo "window, $WRATE frames/s, not publishing:"
  "$HERE/measured_run.sh" "$BUILD" "$WSECS" "$WRATE" 2>&1 | grep -E 'frames/s,|lost after'
  echo "window, $WRATE frames/s, publishing every frame (QoS 1, frames payload) to the broker:"
  WAVEMONIX_MQTT_PUBLISH="$URL/bench/window" WAVEMONIX_MQTT_QOS=1 \
    "$HERE/measured_run.sh" "$BUILD" "$WSECS" "$WRATE" 2>&1 | grep -E 'frames/s,|lost after'
  kill -TERM "$SPID"; wait "$SPID"; SPID=""
  printf "        the subscriber took: %s\n" "$(grep '^frames taken' "$WORK/wsub.err")"
fi
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
