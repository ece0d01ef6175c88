#!/usr/bin/env bash
# Sets up, builds everything (plug-in, standalone, tests, benchmarks) and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
cd "${VYR_BUILD_DIR:-$here/build}"
ctest --output-on-failure -j "$(nproc)" --timeout 600
