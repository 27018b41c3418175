#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the built library in vamp-simple-host, a separate real host program,
# and checks that it finds all sixteen plugins and that a run prints
# features; also that the library exports its entry point and nothing else.
set -eu
host=$1
libdir=$2
maker=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export VAMP_PATH="$libdir"
"$maker" "$work/recording.wav"

ids=$("$host" --list-ids | grep '^vamp:orvanta-plugins:' | wc -l)
[ "$ids" -eq 16 ] || { echo "expected 16 plugins, found $ids"; exit 1; }

"$host" orvanta-plugins:ovpowerscape "$work/recording.wav" -o "$work/powerscape.txt" 2>/dev/null
# Ten seconds in one-second columns; the host may add a padded last block.
rows=$(grep -c ':' "$work/powerscape.txt")
[ "$rows" -ge 10 ] && [ "$rows" -le 11 ] || { echo "expected 10 powerscape columns, found $rows"; exit 1; }

"$host" orvanta-plugins:ovspectralflux:spectralfluxonsets "$work/recording.wav" -o "$work/onsets.txt" 2>/dev/null
grep -q '^ *0\.4[0-9]*:' "$work/onsets.txt" || { echo "no onset near 0.5 s"; cat "$work/onsets.txt"; exit 1; }

exported=$(nm -D --defined-only "$libdir"/orvanta-plugins.so | awk '{print $3}')
[ "$exported" = "vampGetPluginDescriptor" ] || { echo "unexpected exports: $exported"; exit 1; }
echo "vamp-simple-host: 16 plugins, powerscape and onsets as expected"
