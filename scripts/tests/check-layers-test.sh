#!/usr/bin/env bash
# The layer script on small trees: window code with one connect outside the guard is
# refused, naming the line; the same code with every connect guarded passes; a read of each
# start-up global outside the program's wiring is refused, members, comments and texts of the
# same name are not, and so is the engine's include of the start-up's globals. Includes are taken by their paths: a bare name two headers carry and a
# bare name of a header elsewhere are refused, and a header of a layer above is found by its
# path although a lower layer has one of that name.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$here/../check-layers.sh
failed=0

# refused <tree> <what passed> <pattern of a refusal line> <expected refusal>...: the script
# refuses the tree, names every expected refusal, and no other line matches the pattern.
refused() {
  local tree=$1 what=$2 pattern=$3
  shift 3
  local output
  if output=$("$script" "$here/layers/$tree" 2>&1); then
    echo "$what passed the layer script" >&2
    failed=1
  fi
  local expected
  for expected in "$@"; do
    if [[ $output != *"$expected"* ]]; then
      echo "expected \"$expected\" in: $output" >&2
      failed=1
    fi
  done
  if [[ $(grep -c "$pattern" <<<"$output") -ne $# ]]; then
    echo "only $# line(s) should be refused in $tree: $output" >&2
    failed=1
  fi
}

# passes <tree> <what was refused>
passes() {
  local output
  if ! output=$("$script" "$here/layers/$1" 2>&1); then
    echo "$2 was refused: $output" >&2
    failed=1
  fi
}

refused unguarded "an unguarded connect" "without the guard" \
  "settings/frmSample.cpp:8 connects a slot without the guard"
passes guarded "guarded window code"

# ---- Globals of the start-up (the wiring in ui/frmMain.cpp may read them) ----
refused globals "reads of the start-up's globals" "reads the global" \
  "engine/cSample.cpp:8 reads the global CartStore" \
  "engine/cSample.cpp:12 reads the global HWCallBack" \
  "engine/cSample.cpp:19 reads the global ProfileName" \
  "engine/cSample.cpp:20 reads the global UserDirectory" \
  "engine/cSample.cpp:21 reads the global GlobalAudioSettings" \
  "engine/cSample.cpp:22 reads the global CartGroupFeatureEnabled"
refused globals "the engine including the start-up's globals" "the start-up's globals" \
  "engine/cSample.cpp:2 includes the start-up's globals (common/Tools4_Common.h)"

# ---- Includes by path ----
refused bynames "includes by bare names" "^check-layers: .*:[0-9]* includes" \
  'engine/Clock.cpp:3 includes ui/Names.h from a layer above it' \
  'ui/Window.cpp:5 includes "Clock.h" by name, not by its path "engine/Clock.h"' \
  'ui/Window.cpp:6 includes "Names.h", the name of 2 headers (engine/Names.h ui/Names.h)'
passes bypaths "includes by path (and an installed header's bare neighbour)"
exit $failed
