#!/bin/bash
# Measured run of the headless logger against a plain `cat` of the same kind of link: the simulator
# writes sequence frames into a pseudo-terminal as fast as it can, and the reader (cat, or
# wavemonix-logger --port) takes them. The rate is counted from 1 s after the reader's start to
# 1 s + the given time, so start-up is left out: for cat what it read (rchar in /proc/PID/io), for
# the logger what it wrote to its spool (42 bytes a ten-value frame, written at least every MiB),
# so frames still waiting in its queue do not count. The two readers alternate, each run with a
# fresh simulator. The logger is then killed: building the channel data file from the spool
# afterwards is measured by bench_logger, not here.
#
#   bench/logger_run.sh [build dir] [seconds] [runs]      defaults: build 10 3
set -u
BUILD=${1:-build}
SECS=${2:-10}
RUNS=${3:-3}
LOGGER=$BUILD/wavemonix-logger
DEVSIM=$BUILD/wavemonix-devsim
for f in "$LOGGER" "$DEVSIM"; do
  [ -x "$f" ] || { echo "missing $f (build the targets wavemonix-logger and wavemonix-devsim)" >&2; exit 2; }
done

WORK=$(mktemp -d)
chmod 700 "$WORK"
mkdir -m 700 "$WORK/run"
export XDG_RUNTIME_DIR=$WORK/run
DPID=""
RPID=""
cleanup() {
  [ -n "$RPID" ] && kill -9 "$RPID" 2>/dev/null
  [ -n "$DPID" ] && kill "$DPID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

rchar() { awk '$1 == "rchar:" {print $2}' "/proc/$1/io"; }
spooled() { stat -c %s "$WORK/out.csv.spool" 2>/dev/null || echo 0; }
taken() { if [ "$1" = cat ]; then rchar "$RPID"; else spooled; fi; }
now() { date +%s.%N; }

# one run: prints the reader's frames per second
run() {
  local reader=$1
  "$DEVSIM" --rate 0 --sequence --print-path --name "lr$$" >"$WORK/devsim.out" 2>&1 &
  DPID=$!
  local port=""
  for _ in $(seq 100); do
    port=$(awk 'NR==1{print $1}' "$WORK/devsim.out" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "the simulator did not start" >&2; exit 1; }
  if [ "$reader" = cat ]; then
    cat "$port" >/dev/null &
  else
    "$LOGGER" --port "$port" -o "$WORK/out.csv" 2>"$WORK/logger.err" &
  fi
  RPID=$!
  sleep 1
  local r0 t0 r1 t1
  r0=$(taken "$reader"); t0=$(now)
  sleep "$SECS"
  r1=$(taken "$reader"); t1=$(now)
  kill -9 "$RPID" 2>/dev/null; wait "$RPID" 2>/dev/null; RPID=""
  kill "$DPID" 2>/dev/null; wait "$DPID" 2>/dev/null; DPID=""
  rm -f "$WORK/out.csv" "$WORK/out.csv.spool"
  awk -v a="$r0" -v b="$r1" -v s="$t0" -v e="$t1" 'BEGIN { printf "%.2f\n", (b - a) / 42 / (e - s) / 1e6 }'
}

echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
CAT=()
LOG=()
for i in $(seq "$RUNS"); do
  c=$(run cat); l=$(run logger)
  CAT+=("$c"); LOG+=("$l")
  echo "run $i: cat $c M frames/s, logger $l M frames/s"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
mc=$(median "${CAT[@]}"); ml=$(median "${LOG[@]}")
echo "median of $RUNS runs of ${SECS} s: cat $mc, logger $ml M frames/s, logger / cat $(awk -v a="$ml" -v b="$mc" 'BEGIN { printf "%.2f", a / b }')"
