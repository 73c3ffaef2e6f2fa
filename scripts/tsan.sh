#!/usr/bin/env bash
# ThreadSanitizer over the tests that run the reader thread, the pipeline and the raw capture: the
# logger end to end through pseudo-terminals (its reader thread, pipeline, spool and raw capture),
# link health and raw capture, a vanished device, and the window and the logger on one stream.
# The window's own end-to-end serial tests are left out: the toolkit is not built for the
# sanitizer, so its queued signals between threads are reported as races that are not there.
# Usage: scripts/tsan.sh [BUILD_DIR]   (default: build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tsan}
cmake -S . -B "$dir" -G Ninja -DWMX_TSAN=ON -DWMX_BENCH=OFF -DWMX_WERROR=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$dir" wavemonix-logger tool_tests link_tests decoder_logger_tests safety_port_tests gui_tests
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
# A report fails the process that made it (exit status 66), the logger's included.
export TSAN_OPTIONS="exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
for t in tool_tests link_tests decoder_logger_tests safety_port_tests; do
  bin=$(find "$dir" -maxdepth 2 -type f -name "$t" -perm -u+x | head -1)
  echo "tsan: $t"
  "$bin" --gtest_brief=1
done
echo "tsan: gui_tests (pipeline)"
"$(find "$dir" -maxdepth 2 -type f -name gui_tests -perm -u+x | head -1)" --gtest_brief=1 --gtest_filter='Pipeline*'
