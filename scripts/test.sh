#!/usr/bin/env bash
# Sets everything up, builds, checks the layers and runs every test. Exits non-zero when the
# layers are broken or any test fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
ORVANE_CMAKE_ARGS="-DORVANE_WERROR=ON ${ORVANE_CMAKE_ARGS:-}" "$here/scripts/setup.sh"
# Qt's headers, which the check reads, come with the setup.
"$here/scripts/check-layers.sh"
# The fuzz build's compiler (README) sees every source too, when it is installed.
"$here/scripts/check-clang.sh" "${ORVANE_BUILD_DIR:-$here/build}"
. "$here/scripts/sanitizers.sh"
build=${ORVANE_BUILD_DIR:-$here/build}
export QT_QPA_PLATFORM=offscreen ORVANE_UNATTENDED=1
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --no-tests=error
