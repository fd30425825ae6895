#!/usr/bin/env bash
# The layer script on small trees: window code with one connect outside the guard is
# refused, naming the line; the same code with every connect guarded passes; a read of a
# start-up global outside the program's wiring is refused, members, comments and texts of the
# same name are not. Includes are taken by their paths: a bare name two headers carry and a
# bare name of a header elsewhere are refused, and a header of a layer above is found by its
# path although a lower layer has one of that name.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$here/../check-layers.sh
failed=0

output=$("$script" "$here/layers/unguarded" 2>&1)
status=$?
if [[ $status -eq 0 ]]; then
  echo "an unguarded connect passed the layer script" >&2
  failed=1
fi
expected="settings/frmSample.cpp:8 connects a slot without the guard"
if [[ $output != *"$expected"* ]]; then
  echo "expected \"$expected\" in: $output" >&2
  failed=1
fi
if [[ $(grep -c "without the guard" <<<"$output") -ne 1 ]]; then
  echo "only line 8 is unguarded: $output" >&2
  failed=1
fi

if ! output=$("$script" "$here/layers/guarded" 2>&1); then
  echo "guarded window code was refused: $output" >&2
  failed=1
fi
# ---- Globals of the start-up ----
output=$("$script" "$here/layers/globals" 2>&1)
if [[ $? -eq 0 ]]; then
  echo "a read of the cart store global passed the layer script" >&2
  failed=1
fi
for expected in "engine/cSample.cpp:7 reads the global CartStore" \
  "engine/cSample.cpp:11 reads the global HWCallBack"; do
  if [[ $output != *"$expected"* ]]; then
    echo "expected \"$expected\" in: $output" >&2
    failed=1
  fi
done
if [[ $(grep -c "reads the global" <<<"$output") -ne 2 ]]; then
  echo "only lines 7 and 11 read a global (the wiring in ui/frmMain.cpp may): $output" >&2
  failed=1
fi

output=$("$script" "$here/layers/bynames" 2>&1)
if [[ $? -eq 0 ]]; then
  echo "includes by bare names passed the layer script" >&2
  failed=1
fi
refused=(
  'engine/Clock.cpp:3 includes ui/Names.h from a layer above it'
  'ui/Window.cpp:5 includes "Clock.h" by name, not by its path "engine/Clock.h"'
  'ui/Window.cpp:6 includes "Names.h", the name of 2 headers (engine/Names.h ui/Names.h)'
)
for expected in "${refused[@]}"; do
  if [[ $output != *"$expected"* ]]; then
    echo "expected \"$expected\" in: $output" >&2
    failed=1
  fi
done
if [[ $(grep -c "^check-layers: .*:[0-9]* includes" <<<"$output") -ne ${#refused[@]} ]]; then
  echo "only ${#refused[@]} includes are wrong: $output" >&2
  failed=1
fi

if ! output=$("$script" "$here/layers/bypaths" 2>&1); then
  echo "includes by path (and an installed header's bare neighbour) were refused: $output" >&2
  failed=1
fi
exit $failed
