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
listing() { (cd "$work/prefix/$1" && find . -type f | sort | tr '\n' ' '); }
[ "$(listing lib/vamp)" = "./orvanta-plugins.cat ./orvanta-plugins.n3 ./orvanta-plugins.so " ] \
    || { echo "unexpected plugin folder: $(listing lib/vamp)"; exit 1; }
python=$(cd "$work/prefix" && find lib -path '*dist-packages/orvanta/_orvanta*.so' | head -n 1)
commands="./orvanta-extract "
if [ -n "$python" ]; then
    package=$(dirname "$work/prefix/$python")
    for f in __init__.py distributed.py evaluation.py; do
        [ -f "$package/$f" ] || { echo "incomplete Python package: no $f"; exit 1; }
    done
    commands="./orvanta-dask ./orvanta-evaluate ./orvanta-extract "
fi
[ "$(listing bin)" = "$commands" ] || { echo "unexpected bin folder: $(listing bin)"; exit 1; }
presets=$(listing share/orvanta-extract/presets)
[ "$(echo "$presets" | wc -w)" -eq 6 ] || { echo "unexpected presets: $presets"; exit 1; }
[ "$(cd "$work/prefix" && find . -type f | wc -l)" -eq $((3 + 6 + (${python:+6}+1))) ] \
    || { echo "unexpected files: $(listing .)"; exit 1; }
[ "$(env -u VAMP_PATH "$work/prefix/bin/orvanta-extract" --list-presets | wc -l)" -eq 6 ] \
    || { echo "the installed extractor does not find its presets"; exit 1; }

"$maker" "$work/recording.wav"
env -u VAMP_PATH "$work/prefix/bin/orvanta-extract" -q -t ovspectralflux:spectralfluxonsets \
    -o "$work/results" "$work/recording.wav"
[ -s "$work/results/recording_ovspectralflux_spectralfluxonsets.csv" ] || { echo "installed extractor wrote nothing"; exit 1; }
grep -q "\"libraryPath\": \"$work/prefix/lib/vamp/orvanta-plugins.so\"" "$work/results/recording.json" \
    || { echo "installed extractor did not use the installed library"; exit 1; }

if [ -n "$python" ]; then
    # The installed module finds the installed library by itself too.
    env -u VAMP_PATH PYTHONPATH="$(dirname "$package")" /usr/bin/python3 -c "
import orvanta, sys
key = [p for p in orvanta.plugins() if p.key == 'orvanta-plugins:ovpowercurve']
assert key, 'no ovpowercurve'
reports = orvanta.extract(['$work/recording.wav'], ['ovpowercurve:rawpower'], '$work/py', formats=['json'])
assert reports[0].status == 'done', reports[0].reason
assert '$work/prefix/lib/vamp/orvanta-plugins.so' in open('$work/py/recording.json').read()
" || { echo "installed Python module did not use the installed library"; exit 1; }
fi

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
