#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. Exits non-zero when any test fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=${ORVANE_BUILD_DIR:-$here/build}
export QT_QPA_PLATFORM=offscreen ORVANE_UNATTENDED=1
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --no-tests=error
