#!/bin/sh
# Remakes the regression files: every output of the transforms in
# transforms.json over the first two seconds of the project's recording, as
# orvanta-extract writes them, compressed. Run it only when a change of
# results is intended, and say so in the commit.
#
#   tests/regression/regenerate.sh [BUILD]      (default build/plain)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/plain}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/orvanta-make-recording" "$work/recording.wav" --seconds 2
"$build/extractor/orvanta-extract" -q -j 1 --formats csv -T "$here/transforms.json" -o "$work/out" "$work/recording.wav"
rm -rf "$here/expected"
mkdir -p "$here/expected"
for csv in "$work"/out/*.csv; do
    gzip -9n < "$csv" > "$here/expected/$(basename "$csv").gz"
done
echo "$(ls "$here/expected" | wc -l) regression files in $here/expected"
