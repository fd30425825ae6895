#!/usr/bin/env bash
# Runs one benchmark program the way the test command does: every benchmark in it once, on its
# smallest fixture (ORVANE_BENCH_SMOKE=1), to show that it can run, not how fast. Fails when
# the program fails or any benchmark reports an error, which Google Benchmark prints and skips
# without failing. Everything the program writes stays in a folder of its own.
set -euo pipefail
program=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/root" "$scratch/tmp"
status=0
ORVANE_BENCH_SMOKE=1 ORVANE_ROOT="$scratch/root" TMPDIR="$scratch/tmp" \
  "$program" --benchmark_min_time=0 --benchmark_out="$scratch/results.json" \
  --benchmark_out_format=json "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "bench-smoke: $(basename "$program") exited with $status" >&2
  exit 1
fi
if [ ! -s "$scratch/results.json" ]; then
  echo "bench-smoke: $(basename "$program") left no results" >&2
  exit 1
fi
if grep -q '"error_occurred": true' "$scratch/results.json"; then
  echo "bench-smoke: $(basename "$program") could not run:" >&2
  grep -E '"(name|error_message)"' "$scratch/results.json" | grep -B1 '"error_message"' >&2 || true
  exit 1
fi
# A program whose benchmarks were all left out has run nothing.
if ! grep -q '"name"' "$scratch/results.json"; then
  echo "bench-smoke: $(basename "$program") ran no benchmark" >&2
  exit 1
fi
