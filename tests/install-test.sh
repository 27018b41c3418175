#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a fresh prefix and runs the installed library in
# vamp-simple-host: the tree holds exactly the library, its category file,
# its RDF file, the commands, the presets, the manual pages, the completion
# and the Python package, with the line to add for Python to find it; the
# host finds all sixteen plugins through VAMP_PATH, and every output of
# every plugin runs on the demo recording; the installed extractor and
# module find the installed library by themselves.
set -eu
cmake=$1
build=$2
host=$3
maker=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/prefix" > "$work/install.txt" 2>&1 \
    || { cat "$work/install.txt"; exit 1; }
listing() { (cd "$work/prefix/$1" && find . -type f | sort | tr '\n' ' '); }
[ "$(listing lib/vamp)" = "./orvanta-plugins.cat ./orvanta-plugins.n3 ./orvanta-plugins.so ./orvanta-tracks.cat ./orvanta-tracks.n3 ./orvanta-tracks.so " ] \
    || { echo "unexpected plugin folder: $(listing lib/vamp)"; exit 1; }
python=$(cd "$work/prefix" && find lib -path '*-packages/orvanta/_orvanta*.so' | head -n 1)
commands="./orvanta-extract "
package_files=0
if [ -n "$python" ]; then
    package=$(dirname "$work/prefix/$python")
    # The Python files, the compiled module's stub and the py.typed marker.
    sources="__init__.py _keywords.py batch.py corpus.py distributed.py evaluation.py _orvanta.pyi py.typed"
    for f in $sources; do
        [ -f "$package/$f" ] || { echo "incomplete Python package: no $f"; exit 1; }
    done
    commands="./orvanta-dask ./orvanta-evaluate ./orvanta-extract "
    package_files=$(($(echo "$sources" | wc -w) + 1))
    # No Python looks under this prefix: the install says what to add.
    line="export PYTHONPATH=\"$(dirname "$package")\${PYTHONPATH:+:\$PYTHONPATH}\""
    grep -qxF "$line" "$work/install.txt" || { echo "the install did not print: $line"; cat "$work/install.txt"; exit 1; }
fi
[ "$(listing bin)" = "$commands" ] || { echo "unexpected bin folder: $(listing bin)"; exit 1; }
presets=$(listing share/orvanta-extract/presets)
# Every preset of the source tree, and nothing else.
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
expected=$(cd "$source/extractor/presets" && ls -- *.json | sed 's|^|./|' | tr '\n' ' ')
[ "$presets" = "$expected" ] || { echo "unexpected presets: $presets (the source has $expected)"; exit 1; }
[ -f "$work/prefix/share/bash-completion/completions/orvanta-extract" ] || { echo "no bash completion"; exit 1; }
pages=""
if [ -f "$build/doc/orvanta-extract.1" ]; then
    pages=$(echo "$commands" | sed 's/\([a-z-]*\) /\1.1 /g')
    [ "$(listing share/man/man1)" = "$pages" ] || { echo "unexpected manual pages: $(listing share/man/man1)"; exit 1; }
fi
# The plugin folder (two libraries, each with its .cat and .n3), the presets,
# the completion, the commands, their pages, the package.
files=$((6 + $(echo "$presets" | wc -w) + 1 + $(echo "$commands" | wc -w) + $(echo "$pages" | wc -w) + package_files))
[ "$(cd "$work/prefix" && find . -type f | wc -l)" -eq "$files" ] \
    || { echo "unexpected files: $(listing .)"; exit 1; }
[ "$(env -u VAMP_PATH "$work/prefix/bin/orvanta-extract" --list-presets | wc -l)" -eq "$(echo "$presets" | wc -w)" ] \
    || { echo "the installed extractor does not find its presets"; exit 1; }

"$maker" "$work/recording.wav"
env -u VAMP_PATH "$work/prefix/bin/orvanta-extract" -q -t ovspectralflux:spectralfluxonsets \
    --formats csv,json -o "$work/results" "$work/recording.wav"
[ -s "$work/results/recording_ovspectralflux_spectralfluxonsets.csv" ] || { echo "installed extractor wrote nothing"; exit 1; }
grep -q "\"libraryPath\": \"$work/prefix/lib/vamp/orvanta-plugins.so\"" "$work/results/recording.json" \
    || { echo "installed extractor did not use the installed library"; exit 1; }

if [ -n "$python" ]; then
    # With the line the install printed, the installed module finds the
    # installed library by itself too.
    (unset PYTHONPATH; eval "$line"; cd "$work" && env -u VAMP_PATH /usr/bin/python3 -c "
import orvanta, sys
key = [p for p in orvanta.plugins() if p.key == 'orvanta-plugins:ovpowercurve']
assert key, 'no ovpowercurve'
reports = orvanta.extract(['$work/recording.wav'], ['ovpowercurve:rawpower'], '$work/py', formats=['json'])
assert reports[0].status == 'done', reports[0].reason
assert '$work/prefix/lib/vamp/orvanta-plugins.so' in open('$work/py/recording.json').read()
") || { echo "installed Python module did not use the installed library"; exit 1; }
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
