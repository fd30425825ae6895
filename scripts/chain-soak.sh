#!/usr/bin/env bash
# The three-station chain soak at full size: 30 minutes on the real clock, a break commanded
# every 2 minutes while the middle station is killed and restarted, the top station restarted
# and a client floods its listener. The test command runs the same test scaled down.
# ORVANE_CHAIN_SOAK_SECONDS and ORVANE_CHAIN_SOAK_INTERVAL override the figures.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$here/build}
[ -x "$build/ui/orvane_ui_tests" ] || cmake --build "$build" --target orvane_ui_tests
export QT_QPA_PLATFORM=offscreen ORVANE_UNATTENDED=1
export ORVANE_CHAIN_SOAK_SECONDS=${ORVANE_CHAIN_SOAK_SECONDS:-1800}
export ORVANE_CHAIN_SOAK_INTERVAL=${ORVANE_CHAIN_SOAK_INTERVAL:-120}
exec "$build/ui/orvane_ui_tests" --gtest_filter='StationChainSoakTest.*'
