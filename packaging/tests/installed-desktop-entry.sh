#!/usr/bin/env bash
# Installs the build into a temporary prefix and lets Debian's desktop-file-validate read every
# desktop entry installed: a desktop that finds an entry invalid shows no program.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v desktop-file-validate >/dev/null ||
  { echo "FAIL: desktop-file-validate is missing (Debian package desktop-file-utils)"; exit 1; }
cmake --install "$build" --prefix "$work/prefix" >/dev/null
entries=$(find "$work/prefix/share/applications" -name '*.desktop' | sort)
[ -n "$entries" ] || { echo "FAIL: no desktop entry installed"; exit 1; }
status=0
for entry in $entries; do
  if desktop-file-validate "$entry"; then
    echo "valid: ${entry#"$work/prefix/"}"
  else
    echo "FAIL: ${entry#"$work/prefix/"}"
    status=1
  fi
done
exit $status
