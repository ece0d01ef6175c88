#!/usr/bin/env bash
# Sets up, builds and starts the standalone program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh" --target VYR_RACK_Standalone
exec "${VYR_BUILD_DIR:-$here/build}/VYR_RACK_artefacts/${VYR_BUILD_TYPE:-RelWithDebInfo}/Standalone/VYR-RACK" "$@"
