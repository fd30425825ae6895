#!/usr/bin/env bash
# Sets everything up and runs the main program on the built-in demo profile.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=${ORVANE_BUILD_DIR:-$here/build}
if [ -x "$build/ui/orvanenet4" ]; then
  # A scratch root of its own, so that the demo never touches a real station's data.
  export ORVANE_ROOT=${ORVANE_DEMO_ROOT:-${TMPDIR:-/tmp}/orvane-demo}
  mkdir -p "$ORVANE_ROOT"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen ORVANE_UNATTENDED=1
  fi
  profile="$ORVANE_ROOT/ProgramData/Halvane/Orvane Network v4/Orvane Network/Profiles/Demo"
  echo "Reconcile files grow in: $profile/Demo Logs/Split 1 and .../Split 2 (*.rec)"
  exec "$build/ui/orvanenet4" /Profile=Demo /DEMO "$@"
fi
echo "The main program is not built yet. Built so far:"
find "$build" -maxdepth 3 -type f \( -name '*.so' -o -name '*.a' -o -perm -u+x \) \
  ! -path '*/CMakeFiles/*' ! -name '*.sh' ! -name '*_autogen*' | sed "s|^$build/|  |" | sort
