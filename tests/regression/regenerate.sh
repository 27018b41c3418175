#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Remakes the regression files of the sets in sets.txt: every output of
# each set's transforms over the project's recording made with the set's
# arguments, as orvanta-extract writes them, compressed. Run it only when a
# change of results is intended, and say so in the commit.
#
#   tests/regression/regenerate.sh [BUILD [TRANSFORMS...]]
#
# BUILD defaults to build/plain; naming transforms files (edges.json ...)
# remakes only their sets.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/plain}" && pwd)
[ $# -gt 0 ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wanted() {
    [ $# -eq 1 ] && return 0
    name=$1; shift
    for w in "$@"; do [ "$w" = "$name" ] && return 0; done
    return 1
}

grep -v '^#' "$here/sets.txt" | while read -r transforms expected _least recording; do
    [ -n "$transforms" ] || continue
    wanted "$transforms" "$@" || continue
    rm -rf "$work/set"
    mkdir -p "$work/set"
    # shellcheck disable=SC2086 # the recording's arguments are words
    "$build/orvanta-make-recording" "$work/set/recording.wav" $recording < /dev/null
    "$build/extractor/orvanta-extract" -q -j 1 --formats csv -T "$here/$transforms" -o "$work/set/out" "$work/set/recording.wav" < /dev/null
    rm -rf "${here:?}/$expected"
    mkdir -p "$here/$expected"
    for csv in "$work"/set/out/*.csv; do
        gzip -9n < "$csv" > "$here/$expected/$(basename "$csv").gz"
    done
    echo "$(ls "$here/$expected" | wc -l) regression files in $here/$expected"
done
