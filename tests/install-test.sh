#!/bin/sh
# Installs the build into a fresh prefix and runs the installed library in
# vamp-simple-host: the tree holds exactly the library, its category file,
# its RDF file and the extractor; the host finds all sixteen plugins through
# VAMP_PATH, and every output of every plugin runs on the demo recording;
# the installed extractor finds the installed library by itself.
set -eu
cmake=$1
build=$2
host=$3
maker=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/prefix" > /dev/null
tree=$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')
expected="./bin/orvanta-extract ./lib/vamp/orvanta-plugins.cat ./lib/vamp/orvanta-plugins.n3 ./lib/vamp/orvanta-plugins.so "
[ "$tree" = "$expected" ] || { echo "unexpected install tree: $tree"; exit 1; }

"$maker" "$work/recording.wav"
env -u VAMP_PATH "$work/prefix/bin/orvanta-extract" -q -t ovspectralflux:spectralfluxonsets \
    -o "$work/results" "$work/recording.wav"
[ -s "$work/results/recording_ovspectralflux_spectralfluxonsets.csv" ] || { echo "installed extractor wrote nothing"; exit 1; }
grep -q "\"libraryPath\": \"$work/prefix/lib/vamp/orvanta-plugins.so\"" "$work/results/recording.json" \
    || { echo "installed extractor did not use the installed library"; exit 1; }

export VAMP_PATH="$work/prefix/lib/vamp"
plugins=$("$host" --list-ids | sed -n 's/^vamp:orvanta-plugins://p')
[ "$(echo "$plugins" | wc -l)" -eq 16 ] || { echo "expected 16 plugins: $plugins"; exit 1; }

runs=0
for plugin in $plugins; do
    outputs=$("$host" --list-outputs | sed -n "s/^vamp:orvanta-plugins:$plugin://p")
    for output in $outputs; do
        if ! "$host" "orvanta-plugins:$plugin:$output" "$work/recording.wav" -o "$work/out.txt" 2> "$work/err.txt"; then
            echo "$plugin:$output failed"; cat "$work/err.txt"; exit 1
        fi
        # The recording has notes, onsets and silence: every output gives features.
        [ -s "$work/out.txt" ] || { echo "$plugin:$output printed nothing"; exit 1; }
        runs=$((runs + 1))
    done
done
echo "installed library: $runs outputs of 16 plugins run in vamp-simple-host"
