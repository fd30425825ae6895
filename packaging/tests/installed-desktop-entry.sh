#!/usr/bin/env bash
# Installs the build into a temporary prefix and lets Debian's desktop-file-validate read every
# desktop entry installed: a desktop that finds an entry invalid shows no program. Each program
# with a window of its own has an entry that starts it from bin, and the icon it names.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v desktop-file-validate >/dev/null ||
  { echo "FAIL: desktop-file-validate is missing (Debian package desktop-file-utils)"; exit 1; }
cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix
entries=$(find "$prefix/share/applications" -name '*.desktop' | sort)
[ -n "$entries" ] || { echo "FAIL: no desktop entry installed"; exit 1; }
status=0
for entry in $entries; do
  if desktop-file-validate "$entry"; then
    echo "valid: ${entry#"$prefix/"}"
  else
    echo "FAIL: ${entry#"$prefix/"}"
    status=1
  fi
done
for program in orvanenet4 cxprocessor4 cxpodcastcreator4 cxmigration4; do
  entry=$prefix/share/applications/$program.desktop
  if [ ! -f "$entry" ]; then
    echo "FAIL: $program has no desktop entry, so the desktop's menu does not offer it"
    status=1
    continue
  fi
  exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
  icon=$(sed -n 's/^Icon=//p' "$entry" | head -n 1)
  if [ "${exec_line%% *}" != "$program" ] || [ ! -x "$prefix/bin/$program" ]; then
    echo "FAIL: $program's entry starts '$exec_line', not the installed program"
    status=1
  fi
  if [ ! -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ]; then
    echo "FAIL: $program's entry names the icon '$icon', which is not installed"
    status=1
  fi
done
exit $status
