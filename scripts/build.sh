#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}; extra arguments go to cmake. Under CI a warning
# fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
werror=()
[ -n "${CI:-}" ] && werror=(-DWMX_WERROR=ON)
cmake -S . -B "$dir" -G Ninja "${werror[@]}" "$@" >/dev/null
ninja -C "$dir"
