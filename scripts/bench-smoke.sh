#!/usr/bin/env bash
# Runs every benchmark binary of a build briefly: the first case of each Google Benchmark binary
# at its shortest, the measured programs with tiny inputs. It checks that they still build and run,
# not what they measure. Usage: scripts/bench-smoke.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
failed=0
run() {
  local name=$1; shift
  local t0=$SECONDS
  if ! timeout 120 "$@" >"$dir/bench-smoke-$name.log" 2>&1; then
    echo "bench smoke: $name failed:" >&2
    tail -20 "$dir/bench-smoke-$name.log" >&2
    failed=1
  else
    echo "bench smoke: $name ran ($((SECONDS - t0)) s)"
  fi
}
mapfile -t names < <(sed -n 's/^ *add_executable(\(bench_[a-z_0-9]*\).*/\1/p' bench/CMakeLists.txt cmake/parts/*.cmake | sort -u)
for name in "${names[@]}"; do
  bin=$(find "$dir" -maxdepth 2 -type f -name "$name" -perm -u+x | head -1)
  [ -n "$bin" ] || { echo "bench smoke: $name was not built" >&2; failed=1; continue; }
  case $name in
    bench_logger) run "$name" "$bin" 20000 ;;
    bench_toolkit_floor) run "$name" "$bin" 0 1 1 ;;
    bench_serial) run "$name" "$bin" ;;
    *)
      first=$("$bin" --benchmark_list_tests 2>/dev/null | head -1)
      [ -n "$first" ] || { echo "bench smoke: $name lists no benchmark" >&2; failed=1; continue; }
      # the first case exactly, its arguments included
      run "$name" "$bin" --benchmark_filter="^$(printf '%s' "$first" | sed 's/[][\\.^$*+?(){}|]/\\&/g')\$" --benchmark_min_time=0.01 ;;
  esac
done
exit $failed
