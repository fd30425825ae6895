#!/usr/bin/env bash
# The migration kill test at full size: a hundred and twenty kills at random moments of runs in
# both directions. The test command runs the same test with forty.
# ORVANE_MIGRATION_KILLS overrides the figure.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$here/build}
[ -x "$build/tools/migration/orvane_migration_kill_tests" ] ||
  cmake --build "$build" -j4 --target orvane_migration_kill_tests
export QT_QPA_PLATFORM=offscreen ORVANE_UNATTENDED=1
export ORVANE_MIGRATION_KILLS=${ORVANE_MIGRATION_KILLS:-120}
exec "$build/tools/migration/orvane_migration_kill_tests" --gtest_filter='MigrationKillTest.*'
