#!/usr/bin/env bash
# Builds the system and makes its Debian package (orvane-network_<version>_<arch>.deb) in the
# build folder, then lets lintian look at it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$here/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  "$here/scripts/setup.sh"
fi
cmake --build "$build" -j "${ORVANE_JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB)
deb=$(ls -t "$build"/orvane-network_*.deb | head -n1)
echo "Package: $deb"
if command -v lintian >/dev/null; then
  lintian --info "$deb" || true
fi
