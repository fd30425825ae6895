#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed orvanenet4 on the demo
# profile, offscreen, on a data root of its own: it must write its first reconcile line with
# nothing of the build or source folder linked or mapped, and nothing written into the prefix.
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
program=$work/prefix/bin/orvanenet4
[ -x "$program" ] || fail "orvanenet4 not installed"
ldd "$program" | grep -F -e "$build" -e "$source" -e "not found" && fail "ldd: linked outside the prefix"
readelf -d "$program" | grep -E 'R(UN)?PATH' | grep -F -e "$build" -e "$source" &&
  fail "the run path names the build tree"
before=$(cd "$work/prefix" && find . -printf '%p %s %T@\n' | sort)

export ORVANE_ROOT=$work/root QT_QPA_PLATFORM=offscreen ORVANE_UNATTENDED=1
export ORVANE_AUDIO_OUTPUT=null
mkdir -p "$ORVANE_ROOT"
unset LD_LIBRARY_PATH
cd "$work"
"$program" /Profile=Demo /DEMO &
pid=$!

profile="$ORVANE_ROOT/ProgramData/Halvane/Orvane Network v4/Orvane Network/Profiles/Demo"
# The demo's first break is at most two and a half minutes away.
reconciled=
for _ in $(seq 1 1200); do
  kill -0 "$pid" 2>/dev/null || fail "orvanenet4 ended early"
  if [ -z "${mapped:-}" ] && [ -e "$ORVANE_ROOT/instance.orvanenet4.lock" ]; then
    grep -F -e "$build" -e "$source" "/proc/$pid/maps" && fail "a build-tree file is mapped"
    grep -q -F "$work/prefix/lib" "/proc/$pid/maps" || fail "the installed library is not mapped"
    mapped=1
  fi
  reconciled=$(find "$profile/Demo Logs/Split 1" "$profile/Demo Logs/Split 2" -name '*.rec' \
                 -size +0 2>/dev/null | head -n1 || true)
  [ -n "$reconciled" ] && break
  sleep 0.2
done
[ -n "${mapped:-}" ] || fail "the instance lock never appeared"
[ -n "$reconciled" ] || fail "no reconcile line"
echo "first reconcile line: $(head -n1 "$reconciled")"
grep -F -e "$build" -e "$source" "/proc/$pid/maps" && fail "a build-tree file is mapped"

kill -TERM "$pid"
wait "$pid" || fail "orvanenet4 did not end cleanly"
pid=
after=$(cd "$work/prefix" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "the program wrote below its prefix: $(diff <(echo "$before") <(echo "$after"))"
echo "installed orvanenet4 ran the demo"
