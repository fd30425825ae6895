#!/usr/bin/env bash
# Sets everything up and runs the main program on the built-in demo profile.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=${ORVANE_BUILD_DIR:-$here/build}
if [ -x "$build/ui/orvanenet4" ]; then
  exec "$build/ui/orvanenet4" /Profile=Demo "$@"
fi
echo "The main program is not built yet. Built so far:"
find "$build" -maxdepth 3 -type f \( -name '*.so' -o -name '*.a' -o -perm -u+x \) \
  ! -path '*/CMakeFiles/*' ! -name '*.sh' ! -name '*_autogen*' | sed "s|^$build/|  |" | sort
