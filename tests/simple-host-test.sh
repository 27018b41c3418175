#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the built library in vamp-simple-host, a separate real host program,
# and checks that it finds all the plugins of both libraries and that a run
# prints features; also that each library exports its entry point and
# nothing else.
set -eu
host=$1
libdir=$2
maker=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export VAMP_PATH="$libdir"
"$maker" "$work/recording.wav"

# Each library the project builds, with the count of its plugins.
for entry in orvanta-plugins:16 orvanta-tracks:2; do
    library=${entry%%:*}
    expected=${entry#*:}
    ids=$("$host" --list-ids | grep "^vamp:$library:" | wc -l)
    [ "$ids" -eq "$expected" ] || { echo "expected $expected plugins in $library, found $ids"; exit 1; }

    # Every plugin runs without an error from the host or itself (the host reads
    # output descriptors before it initialises, so a fixed-rate output must give
    # its rate then), and its features have real, increasing times. (The host
    # warns that the power spectrum's default step, 512, is longer than its
    # 500-sample window and widens the block: that is the plugin's default.)
    for id in $("$host" --list-ids | grep "^vamp:$library:" | sed 's/^vamp://'); do
        "$host" "$id" "$work/recording.wav" -o "$work/run.txt" 2> "$work/run.err"
        if grep -i -E 'error|nan|inf[^o]' "$work/run.err"; then echo "$id: the run above complained"; exit 1; fi
        awk -F: -v id="$id" '/:/ { t = $1 + 0; if (n > 0 && t < last) { print id ": time " t " after " last; bad = 1 }
                                    if (t > 0) moved = 1; last = t; n++ }
            END { if (n < 2 || !moved) { print id ": " n " features, none after time 0"; bad = 1 } exit bad }' "$work/run.txt"
    done

    exported=$(nm -D --defined-only "$libdir/$library.so" | awk '{print $3}')
    [ "$exported" = "vampGetPluginDescriptor" ] || { echo "$library: unexpected exports: $exported"; exit 1; }
done

"$host" orvanta-plugins:ovpowerscape "$work/recording.wav" -o "$work/powerscape.txt" 2>/dev/null
# Ten seconds in one-second columns; the host may add a padded last block.
rows=$(grep -c ':' "$work/powerscape.txt")
[ "$rows" -ge 10 ] && [ "$rows" -le 11 ] || { echo "expected 10 powerscape columns, found $rows"; exit 1; }

"$host" orvanta-plugins:ovspectralflux:spectralfluxonsets "$work/recording.wav" -o "$work/onsets.txt" 2>/dev/null
grep -q '^ *0\.4[0-9]*:' "$work/onsets.txt" || { echo "no onset near 0.5 s"; cat "$work/onsets.txt"; exit 1; }

"$host" orvanta-tracks:ovonsettimes:onsets "$work/recording.wav" -o "$work/onset-times.txt" 2>/dev/null
grep -q '^ *0\.[45][0-9]*:' "$work/onset-times.txt" || { echo "no onset time near 0.5 s"; cat "$work/onset-times.txt"; exit 1; }
"$host" orvanta-tracks:ovpitchtrack:pitch "$work/recording.wav" -o "$work/pitch-track.txt" 2>/dev/null
grep -q '^ *[0-9.]*: [0-9]' "$work/pitch-track.txt" || { echo "no pitch from the pitch track"; cat "$work/pitch-track.txt"; exit 1; }

echo "vamp-simple-host: 16 + 2 plugins with real times, powerscape and onsets as expected"
