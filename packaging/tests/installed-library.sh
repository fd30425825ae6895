#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a small program against the installed
# audio library through its pkg-config file alone, and reads a WAVE file made by sox with it.
set -euo pipefail
build=$1 here=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null

pc=$(find "$work/prefix" -name hlvaudiofile2.pc)
[ -n "$pc" ] || { echo "no hlvaudiofile2.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags --libs hlvaudiofile2)
libdir=$(pkg-config --variable=libdir hlvaudiofile2)
case "$flags" in *"$build"*) echo "pkg-config names the build folder: $flags"; exit 1 ;; esac
# A sanitized build hands in its sanitizer flags, which the program must be built with too.
g++ -std=c++20 ${ORVANE_PROGRAM_FLAGS:-} -o "$work/wavelength" "$here/WaveLength.cpp" $flags \
    -Wl,-rpath,"$libdir"

# 1.5 s of stereo at 44.1 kHz: 66150 frames.
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 1.5 sine 440
out=$("$work/wavelength" "$work/tone.wav")
echo "$out"
[ "$out" = "1500 ms 66150 frames 44100 Hz" ] || { echo "unexpected length"; exit 1; }

# The program and the installed library load nothing from the build folder.
if ldd "$work/wavelength" | grep -F -e "$build" -e "not found"; then exit 1; fi
echo "installed library reads the WAVE file"
