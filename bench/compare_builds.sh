#!/bin/bash
# Two builds of the window measured alternately (A, B, A, B, ...), each run pinned to one core, so
# that the drift of a shared machine falls on both alike. Prints each run's window CPU and X server
# CPU and the median of each build.
#
#   bench/compare_builds.sh <build A> <build B> [seconds] [rounds] [rate]   defaults: 25 3 1000
#   SIGNAL=waves bench/compare_builds.sh ...
set -u
A=${1:?build A}
B=${2:?build B}
SECS=${3:-25}
ROUNDS=${4:-3}
RATE=${5:-1000}
HERE=$(dirname "$0")
declare -A SEEN=([A]="" [B]="")
for _ in $(seq "$ROUNDS"); do
  for which in A B; do
    dir=$A
    [ "$which" = B ] && dir=$B
    line=$(PIN=1 bash "$HERE/measured_run.sh" "$dir" "$SECS" "$RATE" 2>&1 | grep 'frames/s,')
    [ -n "$line" ] || { echo "run of $which ($dir) failed" >&2; exit 1; }
    echo "$which $line"
    SEEN[$which]+="$(echo "$line" | sed -n 's/.*window CPU \([0-9.]*\) %.*/\1/p') "
  done
done
for which in A B; do
  echo "$which median window CPU: $(echo ${SEEN[$which]} | tr ' ' '\n' | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}') %"
done
