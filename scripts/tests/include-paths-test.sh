#!/usr/bin/env bash
# The include rewriter on a small tree with a header name found in two folders: each include
# becomes the path of the file the compiler takes today (own folder first, then the compile
# command's folders in order), what is not the tree's own is left, a name it cannot tell apart
# is reported and left, and a second run changes nothing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$here/../include-paths.py
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failed=0

put() {  # path, then the file's lines
  local path=$tree/$1
  shift
  mkdir -p "$(dirname "$path")"
  printf '%s\n' "$@" >"$path"
}
put engine/Same.h '#pragma once'
put engine/Unique.h '#pragma once' '#include "Same.h"'
put ui/Same.h '#pragma once'
put engine/Unit.cpp '#include "Same.h"' '#include "../engine/Unique.h"'
put ui/Window.cpp '#include <vector>' '#include "ui_Window.h"' '#include "Same.h"' \
    '  #  include "Unique.h"  // the engine'\''s' '#include "missing.h"'
put tools/Tool.cpp '#include "Same.h"' '#include "engine/Unique.h"'
put tools/fuzz/Fuzz.cpp '#include "Unique.h"' '#include "Same.h"'
put lib/CMakeLists.txt 'orvane_install_library(lib' '  HEADERS Public.h)'
put lib/Public.h '#include "Unique.h"'
put packaging/tests/Program.cpp '#include "Public.h"'
put build/CMakeCache.txt ''
put build/generated/ui_Window.h '#pragma once'
unit() {  # source, include folders
  local source=$1 flags="" folder
  shift
  for folder in "$@"; do flags+=" -I$tree/$folder"; done
  printf '{"directory": "%s/build", "command": "c++%s -c %s/%s", "file": "%s/%s"}' \
    "$tree" "$flags" "$tree" "$source" "$tree" "$source"
}
{
  echo "["
  unit engine/Unit.cpp engine; echo ","
  unit ui/Window.cpp build/generated ui engine; echo ","
  # The tool's folders name the window's folder first: the compiler takes ui/Same.h.
  unit tools/Tool.cpp ui engine
  echo "]"
} >"$tree/build/compile_commands.json"

output=$(python3 "$script" --build "$tree/build" "$tree" 2>&1)
status=$?
if [[ $status -ne 2 ]]; then
  echo "a name found twice without a compile command should end with 2, got $status: $output" >&2
  failed=1
fi
if [[ $output != *'tools/fuzz/Fuzz.cpp: "Same.h" names engine/Same.h, ui/Same.h'* ]]; then
  echo "the unresolved name is not reported: $output" >&2
  failed=1
fi

# file | its text after the run
expected=(
  'engine/Unique.h|#pragma once #include "engine/Same.h"'
  'engine/Unit.cpp|#include "engine/Same.h" #include "engine/Unique.h"'
  'ui/Window.cpp|#include <vector> #include "ui_Window.h" #include "ui/Same.h"   #  include "engine/Unique.h"  // the engine'\''s #include "missing.h"'
  'tools/Tool.cpp|#include "ui/Same.h" #include "engine/Unique.h"'
  'tools/fuzz/Fuzz.cpp|#include "engine/Unique.h" #include "Same.h"'
  'lib/Public.h|#include "Unique.h"'
  'packaging/tests/Program.cpp|#include "Public.h"'
)
for row in "${expected[@]}"; do
  file=${row%%|*}
  text=$(tr '\n' ' ' <"$tree/$file")
  if [[ "${text% }" != "${row#*|}" ]]; then
    echo "$file: expected '${row#*|}', got '${text% }'" >&2
    failed=1
  fi
done

before=$(cd "$tree" && find . -type f -exec md5sum {} + | sort)
python3 "$script" --build "$tree/build" "$tree" >/dev/null 2>&1
after=$(cd "$tree" && find . -type f -exec md5sum {} + | sort)
if [[ $before != "$after" ]]; then
  echo "a second run changed files: $(diff <(echo "$before") <(echo "$after"))" >&2
  failed=1
fi

rm "$tree/tools/fuzz/Fuzz.cpp"
if ! output=$(python3 "$script" --build "$tree/build" --check "$tree" 2>&1); then
  echo "--check of a rewritten tree failed: $output" >&2
  failed=1
fi
put tools/New.cpp '#include "Unique.h"'
if output=$(python3 "$script" --build "$tree/build" --check "$tree" 2>&1) || [[ $(cat "$tree/tools/New.cpp") != '#include "Unique.h"' ]]; then
  echo "--check passed a bare include or wrote it: $output" >&2
  failed=1
fi
exit $failed
