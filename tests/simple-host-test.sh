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

# Each library with the number of its plugins.
libraries="orvanta-plugins:16 orvanta-tracks:1"
for entry in $libraries; do
    ids=$("$host" --list-ids | grep "^vamp:${entry%:*}:" | wc -l)
    [ "$ids" -eq "${entry#*:}" ] || { echo "expected ${entry#*:} plugins in ${entry%:*}, found $ids"; exit 1; }
done

# Every plugin runs without an error from the host or itself (the host reads
# output descriptors before it initialises, so a fixed-rate output must give
# its rate then), and its features have real, increasing times. (The host
# warns that the power spectrum's default step, 512, is longer than its
# 500-sample window and widens the block: that is the plugin's default.)
for id in $("$host" --list-ids | grep -E '^vamp:orvanta-(plugins|tracks):' | sed 's/^vamp://'); do
    "$host" "$id" "$work/recording.wav" -o "$work/run.txt" 2> "$work/run.err"
    if grep -i -E 'error|nan|inf[^o]' "$work/run.err"; then echo "$id: the run above complained"; exit 1; fi
    awk -F: -v id="$id" '/:/ { t = $1 + 0; if (n > 0 && t < last) { print id ": time " t " after " last; bad = 1 }
                                if (t > 0) moved = 1; last = t; n++ }
        END { if (n < 2 || !moved) { print id ": " n " features, none after time 0"; bad = 1 } exit bad }' "$work/run.txt"
done

"$host" orvanta-plugins:ovpowerscape "$work/recording.wav" -o "$work/powerscape.txt" 2>/dev/null
# Ten seconds in one-second columns; the host may add a padded last block.
rows=$(grep -c ':' "$work/powerscape.txt")
[ "$rows" -ge 10 ] && [ "$rows" -le 11 ] || { echo "expected 10 powerscape columns, found $rows"; exit 1; }

"$host" orvanta-plugins:ovspectralflux:spectralfluxonsets "$work/recording.wav" -o "$work/onsets.txt" 2>/dev/null
grep -q '^ *0\.4[0-9]*:' "$work/onsets.txt" || { echo "no onset near 0.5 s"; cat "$work/onsets.txt"; exit 1; }

for entry in $libraries; do
    exported=$(nm -D --defined-only "$libdir/${entry%:*}.so" | awk '{print $3}')
    [ "$exported" = "vampGetPluginDescriptor" ] || { echo "unexpected exports of ${entry%:*}: $exported"; exit 1; }
done
echo "vamp-simple-host: 17 plugins in two libraries with real times, powerscape and onsets as expected"
