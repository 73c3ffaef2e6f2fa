#!/bin/bash
# Measured run of the serial terminal on the program a user starts. Two build/wavemonix side by side
# on one Xvfb, each on its own device that prints text lines of ten numbers (CR LF) at RATE lines a
# second into a pseudo-terminal. The port stays in binary frames, so every line is text the terminal
# shows: the terminal's worst case. A runs without the terminal, B with it (--view terminal); both
# are measured over the same seconds, so other load on the machine hits both.
# Then, with B still streaming, a line is typed into B's send box PRESSES times and the time from
# the Return key to the line arriving at the device is taken: the key press answered, end to end.
#
#   bench/console_run.sh [build dir] [seconds] [lines/s]     defaults: build 60 5000
#   PRESSES=20 LOAD=2 bench/console_run.sh ...
set -u
BUILD=${1:-build}
SECS=${2:-60}
RATE=${3:-5000}
PRESSES=${PRESSES:-20}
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
PIDS="" LOADPIDS="" XPID=""
cleanup() {
  for p in $PIDS $(cat "$WORK/devices" 2>/dev/null) $LOADPIDS $XPID; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

DISPNUM=$((90 + RANDOM % 400))
Xvfb ":$DISPNUM" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
XPID=$!
export DISPLAY=":$DISPNUM" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$DISPNUM" ] && break; sleep 0.1; done
for _ in $(seq "${LOAD:-0}"); do (while :; do :; done) & LOADPIDS="$LOADPIDS $!"; done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
HZ=$(getconf CLK_TCK)

# The device: a pseudo-terminal written at RATE lines a second; what the program sends back is
# stamped on arrival into $run/heard ("<line> <time>").
cat >"$WORK/device.py" <<'EOF'
import os, sys, threading, time, tty
rate, heard = int(sys.argv[1]), sys.argv[2]
master, slave = os.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
def write():
    n, t0 = 0, time.monotonic()
    while True:
        due = int((time.monotonic() - t0) * rate)
        chunk = "".join("%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\r\n" % ((k,) + (k * 0.001,) * 9)
                        for k in range(n, due))
        n = due
        if chunk:
            os.write(master, chunk.encode())
        time.sleep(0.005)
threading.Thread(target=write, daemon=True).start()
buf = b""
with open(heard, "w") as out:
    while True:
        buf += os.read(master, 4096)
        *lines, buf = buf.split(b"\n")
        for line in lines:
            out.write("%s %.6f\n" % (line.strip().decode(errors="replace"), time.time()))
            out.flush()
EOF

start() {  # name, extra args...; prints the program's pid
  local name=$1; shift
  local run=$WORK/$name
  mkdir -m 700 -p "$run/xdg" "$run/home/config/{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}"
  printf '{"D3635DD6-74B6-A042-F8FB-AF8226A46CC0":{"REG_BINARY_DOUBLE":5},"D7AC265A-A874-0C7A-29FC-18898A6BBF25":{"REG_DWORD":1023}}' \
    >"$run/home/config/{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}/{1EB6E5DE-4129-4F5C-DF26-30F579842184}.json"
  python3 "$WORK/device.py" "$RATE" "$run/heard" >"$run/device.out" 2>"$run/device.err" &
  echo $! >>"$WORK/devices"  # called in a subshell: the list of pids must live outside it
  local port=""
  for _ in $(seq 100); do
    port=$(head -1 "$run/device.out" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "the device did not start" >&2; exit 1; }
  HOME=$run/home XDG_CONFIG_HOME=$run/home/config XDG_RUNTIME_DIR=$run/xdg WAVEMONIX_FEED_BASE=none \
    "$APP" --port "$port" "$@" >"$run/app.out" 2>"$run/app.err" &
  echo $!
}

A=$(start a)
B=$(start b --view terminal)
PIDS="$PIDS $A $B"
WA=$(timeout 90 xdotool search --sync --pid "$A" --name '^Wavemonix' | head -1)
WB=$(timeout 90 xdotool search --sync --pid "$B" --name '^Wavemonix' | head -1)
[ -n "$WA" ] && [ -n "$WB" ] || { echo "no window of the program appeared" >&2; exit 1; }
for p in $A $B; do
  [ "$(readlink -f /proc/$p/exe)" = "$APP" ] || { echo "process $p is not $APP" >&2; exit 1; }
done
echo "$(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), $RATE text lines/s, busy loops: ${LOAD:-0}"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
sleep 10  # start-up and the terminal filling up to its line limit
A0=$(ticks "$A") B0=$(ticks "$B") T0=$EPOCHREALTIME
sleep "$SECS"
A1=$(ticks "$A") B1=$(ticks "$B") T1=$EPOCHREALTIME
cpu() { awk -v a="$1" -v b="$2" -v hz="$HZ" -v t0="$T0" -v t1="$T1" 'BEGIN{printf "%.1f", 100*(b-a)/hz/(t1-t0)}'; }
echo "without the terminal: $(cpu "$A0" "$A1") % of a core; with it: $(cpu "$B0" "$B1") % (all threads, same $SECS s)"

TB=""
for w in $(xdotool search --onlyvisible --pid "$B" --name . 2>/dev/null); do
  [ "$(xdotool getwindowname "$w")" = "串口终端" ] && TB=$w  # the name match of xdotool is not exact for CJK
done
[ -n "$TB" ] || { echo "the terminal window did not appear" >&2; exit 1; }
LAT=()
for i in $(seq "$PRESSES"); do
  xdotool windowfocus --sync "$TB" 2>/dev/null
  xdotool type --delay 20 "ping$i"
  sleep 0.2
  t=$EPOCHREALTIME
  xdotool key Return
  m=""
  for _ in $(seq 1000); do
    m=$(awk -v w="ping$i" '$1 == w {print $2; exit}' "$WORK/b/heard")
    [ -n "$m" ] && break
    sleep 0.005
  done
  [ -n "$m" ] && LAT+=("$(awk -v a="$t" -v b="$m" 'BEGIN{printf "%.0f", (b-a)*1000}')")
  sleep 0.3
done
{ [ ${#LAT[@]} -gt 0 ] && printf '%s\n' "${LAT[@]}"; } | sort -n | awk -v n="$PRESSES" '{v[NR]=$1} END{
  if (!NR) { print "no key press was answered"; exit }
  printf "Return in the send box to the line at the device: %d of %d, median %d ms, slowest %d ms\n", NR, n, v[int((NR+1)/2)], v[NR] }'
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
