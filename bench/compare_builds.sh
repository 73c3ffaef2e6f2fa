#!/bin/bash
# Two builds of the window measured alternately, each run pinned to one core, so that the drift of a
# shared machine falls on both alike. The order turns every round (A B, B A, A B, ...) so that a drift
# within a pair does too. Runs of one build differ by up to 1.5 points here: a difference of a point
# needs several rounds. Prints each run's window CPU and X server CPU and the median of each build.
#
#   bench/compare_builds.sh <build A> <build B> [seconds] [rounds] [rate]   defaults: 25 4 1000
#   SIGNAL=waves bench/compare_builds.sh ...
set -u
A=${1:?build A}
B=${2:?build B}
SECS=${3:-25}
ROUNDS=${4:-4}
RATE=${5:-1000}
HERE=$(dirname "$0")
declare -A SEEN=([A]="" [B]="")
for round in $(seq "$ROUNDS"); do
  order="A B"
  [ $((round % 2)) = 0 ] && order="B A"
  for which in $order; do
    dir=$A
    [ "$which" = B ] && dir=$B
    line=$(PIN=1 bash "$HERE/measured_run.sh" "$dir" "$SECS" "$RATE" 2>&1 | grep 'frames/s,')
    [ -n "$line" ] || { echo "run of $which ($dir) failed" >&2; exit 1; }
    echo "$which $line"
    SEEN[$which]+="$(echo "$line" | sed -n 's/.*wavemonix CPU \([0-9.]*\) %.*/\1/p') "
  done
done
for which in A B; do
  echo "$which median wavemonix CPU: $(echo ${SEEN[$which]} | tr ' ' '\n' | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}') %"
done
