#!/usr/bin/env bash
# Installs what the build needs (from Debian packages, by name), then configures and builds.
# Safe to run again: installed packages are skipped and the build is incremental.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$here/build}

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/scripts/packages.txt")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Tests are listed by running them at build time, so a sanitized build needs its options here.
. "$here/scripts/sanitizers.sh"
cmake -S "$here" -B "$build" -G Ninja ${ORVANE_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)"
