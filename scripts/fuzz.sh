#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time; builds nothing. The build is a clang
# one configured with -DWMX_FUZZ=ON (see fuzz/CMakeLists.txt).
# Usage: scripts/fuzz.sh [BUILD_DIR]   (default: build-fuzz)
# Each target keeps its corpus in BUILD_DIR/<corpus> and its log in BUILD_DIR/<target>.log; a crash
# (or any failure) stops the run with the end of that log, and the input is kept in BUILD_DIR.
# fuzz/seeds/<target>/ holds small valid inputs a target starts from.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-fuzz}

# target, seconds, corpus folder
targets=(
  "decoder_fuzz 60 corpus"
  "reader_fuzz 60 reader-corpus"
  "raw_capture_fuzz 30 raw-capture-corpus"
  "spool_fuzz 30 spool-corpus"
  "feed_fuzz 30 feed-corpus"
  "channel_file_fuzz 30 channel-file-corpus"
)

for t in "${targets[@]}"; do
  read -r name secs corpus <<<"$t"
  bin="$dir/fuzz/$name"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $bin is missing: configure $dir with -DWMX_FUZZ=ON and build it first" >&2
    exit 1
  fi
  mkdir -p "$dir/$corpus"
  log="$dir/$name.log"
  echo "fuzz: $name, ${secs} s"
  # seeds of the project's own, read but never written
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  if ! "$bin" -max_total_time="$secs" -max_len=4096 -artifact_prefix="$dir/$name-" "$dir/$corpus" "${seeds[@]}" \
      2> "$log"; then
    echo "fuzz: $name failed; the end of $log:" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
  tail -n 3 "$log"
done
echo "fuzz: every target ran without a failure"
