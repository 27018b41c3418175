#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# One version everywhere: the project's (CMake's) version is what the three
# commands' --version, the module's __version__ and every result's JSON
# report, and it heads CHANGELOG.md and debian/changelog; the JSON names
# the licence.
#
#   version-test.sh VERSION SOURCE_FOLDER ORVANTA_EXTRACT RECORDING_MAKER [ORVANTA_DASK ORVANTA_EVALUATE PYTHONPATH]
set -eu
version=$1
source=$2
extract=$3
maker=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "$*"; exit 1; }
[ "$("$extract" --version)" = "orvanta-extract $version" ] || fail "orvanta-extract --version: $("$extract" --version)"
if [ $# -ge 7 ]; then
    [ "$("$5" --version)" = "orvanta-dask $version" ] || fail "orvanta-dask --version: $("$5" --version)"
    [ "$("$6" --version)" = "orvanta-evaluate $version" ] || fail "orvanta-evaluate --version: $("$6" --version)"
    module=$(PYTHONPATH="$7" /usr/bin/python3 -c 'import orvanta; print(orvanta.__version__)')
    [ "$module" = "$version" ] || fail "orvanta.__version__: $module"
fi

"$maker" "$work/recording.wav"
"$extract" -q -t ovpowercurve:rawpower --formats json -o "$work/results" "$work/recording.wav"
/usr/bin/python3 -c "
import json, sys
extractor = json.load(open('$work/results/recording.json'))['extractor']
expected = {'name': 'orvanta-extract', 'version': '$version', 'license': 'GPL-2.0-or-later'}
sys.exit(0 if extractor == expected else f'the JSON says {extractor}, not {expected}')
"

changelog=$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$source/CHANGELOG.md" | head -n 1)
[ "$changelog" = "$version" ] || fail "CHANGELOG.md's newest entry is $changelog, not $version"
debian=$(sed -n '1s/^orvanta-plugins (\([^)]*\)).*/\1/p' "$source/debian/changelog")
[ "$debian" = "$version" ] || fail "debian/changelog's newest entry is $debian, not $version"
grep -q '^SPDX-License-Identifier: GPL-2.0-or-later$' "$source/COPYING" || fail "COPYING names no SPDX identifier"
echo "version $version everywhere"
