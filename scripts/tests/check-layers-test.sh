#!/usr/bin/env bash
# The layer script on two small trees: window code with one connect outside the guard is
# refused, naming the line; the same code with every connect guarded passes.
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
exit $failed
