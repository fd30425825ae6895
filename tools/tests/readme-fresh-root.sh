#!/usr/bin/env bash
# Runs the README's commands "From an empty root to each tool's job" as they are written, as a
# station engineer pastes them into a shell without a display: on an empty root, with the
# built programs on the PATH and the password typed into cxusers4's input. Every command must
# succeed, and the carts, the user and the store's layout must be what the README says.
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The block below the line that introduces it, without its fences.
block=$(awk '/^From an empty root to each tool.s job/ { found = 1; next }
             found && /^```sh$/ { inside = 1; next }
             inside && /^```$/ { exit }
             inside { print }' "$source/README.md")
[ -n "$block" ] || fail "the README has no such block"
echo "$block"

export HOME=$work/home
mkdir -p "$HOME"
export PATH=$build/ui:$build/tools/users:$build/tools/processor:$build/tools/podcast:$build/tools/migration:$PATH
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM ORVANE_UNATTENDED ORVANE_ROOT
export ORVANE_AUDIO_OUTPUT=null
cd "$HOME"
printf 'set -euo pipefail\n%s\necho "$user" > user.txt\n' "$block" > steps.sh
printf 'a long secret\n' | bash steps.sh || fail "a command of the README failed"
user=$(cat user.txt)
export ORVANE_ROOT=$HOME/orvane-tools

root=$HOME/orvane-tools
store=$root/ProgramData/Orvane/Cartrix
for cart in 901 902 903; do
  audio=$(find "$store" -name "$cart.*" -type f | head -n1)
  [ -n "$audio" ] || fail "cart $cart has no audio"
  codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,channels -of csv=p=0 "$audio")
  [ "$codec" = "mp3,1" ] || fail "cart $cart is $codec, not mono MP3"
done
grep -r -q "Processing has completed, all carts processed." "$root/ProgramData/Orvane/Logs/Cartrix Processor" ||
  fail "the processor's log does not say all carts were processed"
# The migration as the README tells of it on the demo store.
status=0
said=$(cxmigration4 /Profile=Demo /UserGuid="$user" /MIGRATE=SEPARATE 2>&1 >/dev/null) || status=$?
[ "$status" = 1 ] || fail "the migration ended with $status: $said"
grep -q -F "cxmigration4: Your Cartrix only has 903 carts so there are no carts above 10,000 to move" <<<"$said" ||
  fail "the migration did not say why it moved nothing: $said"
echo "the README's commands ran on an empty root"
