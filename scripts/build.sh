#!/usr/bin/env bash
# Configures and builds into build/ (RelWithDebInfo). Extra arguments are passed to the build step.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
build="${VYR_BUILD_DIR:-$here/build}"
type="${VYR_BUILD_TYPE:-RelWithDebInfo}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${VYR_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" "$@"
