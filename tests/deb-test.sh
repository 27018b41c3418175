#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian packages (tools/make-debs.sh, which also runs lintian),
# checks with dpkg-deb -c that each holds its files, asks apt whether it
# could install them, unpacks them into a temporary root and runs what they
# hold there: the packaged extractor over the project's recording with the
# packaged library and presets, the packaged module and commands, the
# manual pages and the completion. Takes a few minutes: not part of
# tools/test.sh.
#
#   tests/deb-test.sh [FOLDER_OF_BUILT_DEBS]
set -eu
cd "$(dirname "$0")/.."
source=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 1 ]; then
    debs=$(cd "$1" && pwd)
else
    debs="$work/debs"
    sh tools/make-debs.sh "$debs"
fi
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
fail() { echo "$*"; exit 1; }

# Each package holds exactly its files (besides its documentation).
contents() {
    deb="$debs/$1_${version}_$arch.deb"
    [ -f "$deb" ] || fail "no package $deb"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | grep -v '^usr/share/doc/' | sort | tr '\n' ' '
}
expect_contents() {
    got=$(contents "$1")
    [ "$got" = "$2" ] || fail "$1 holds: $got
expected: $2"
}
presets=$(cd extractor/presets && ls *.json | sed 's|^|usr/share/orvanta-extract/presets/|' | tr '\n' ' ')
expect_contents orvanta-plugins "usr/lib/$triplet/vamp/orvanta-plugins.cat usr/lib/$triplet/vamp/orvanta-plugins.n3 \
usr/lib/$triplet/vamp/orvanta-plugins.so usr/lib/$triplet/vamp/orvanta-tracks.cat \
usr/lib/$triplet/vamp/orvanta-tracks.n3 usr/lib/$triplet/vamp/orvanta-tracks.so "
expect_contents orvanta-tools "usr/bin/orvanta-evaluate usr/bin/orvanta-extract \
usr/share/bash-completion/completions/orvanta-extract usr/share/man/man1/orvanta-evaluate.1.gz \
usr/share/man/man1/orvanta-extract.1.gz $presets"
module=$(dpkg-deb -c "$debs/python3-orvanta_${version}_$arch.deb" | grep -o 'usr/lib/python3/dist-packages/orvanta/_orvanta[^ ]*\.so')
expect_contents python3-orvanta "usr/bin/orvanta-dask usr/lib/python3/dist-packages/orvanta/__init__.py \
usr/lib/python3/dist-packages/orvanta/_keywords.py $module usr/lib/python3/dist-packages/orvanta/_orvanta.pyi \
usr/lib/python3/dist-packages/orvanta/batch.py usr/lib/python3/dist-packages/orvanta/corpus.py usr/lib/python3/dist-packages/orvanta/distributed.py usr/lib/python3/dist-packages/orvanta/evaluation.py \
usr/lib/python3/dist-packages/orvanta/py.typed usr/share/man/man1/orvanta-dask.1.gz "
for package in orvanta-tools python3-orvanta; do
    dpkg-deb -f "$debs/${package}_${version}_$arch.deb" Depends | grep -qF "orvanta-plugins (= $version)" \
        || fail "$package does not depend on orvanta-plugins $version"
done
for package in orvanta-plugins orvanta-tools python3-orvanta; do
    dpkg-deb --fsys-tarfile "$debs/${package}_${version}_$arch.deb" | tar -xOf - "./usr/share/doc/$package/copyright" \
        | grep -q '^License: GPL-2+$' || fail "$package's copyright file names no GPL-2+"
done

# What apt install ./*.deb would do, without doing it.
apt-get install --simulate "$debs"/*_"$version"_"$arch".deb > "$work/apt.txt" 2>&1 \
    || { cat "$work/apt.txt"; fail "apt cannot install the packages"; }

root="$work/root"
for deb in "$debs"/*_"$version"_"$arch".deb; do dpkg-deb -x "$deb" "$root"; done
g++ -std=c++17 -O2 -o "$work/make-recording" tools/make-recording.cpp
"$work/make-recording" "$work/recording.wav"

# The packaged extractor with the packaged library: unpacked rather than
# installed, the library is not in the system's folder, so VAMP_PATH names it.
plugins="$root/usr/lib/$triplet/vamp"
extract="$root/usr/bin/orvanta-extract"
[ "$("$extract" --version)" = "orvanta-extract $version" ] || fail "packaged orvanta-extract --version: $("$extract" --version)"
[ "$("$extract" --list-presets | wc -l)" -eq "$(echo "$presets" | wc -w)" ] || fail "the packaged extractor lacks its presets"
VAMP_PATH="$plugins" "$extract" -q -T onsets -t ovpowercurve:smoothpower -o "$work/results" "$work/recording.wav"
[ -s "$work/results/recording_ovonsettimes_onsets.csv" ] || fail "the packaged extractor found no onsets"
[ -s "$work/results/recording_ovpowercurve_smoothpower.csv" ] || fail "the packaged extractor wrote no power curve"
grep -q "\"libraryPath\": \"$plugins/orvanta-plugins.so\"" "$work/results/recording.json" \
    || fail "the packaged extractor did not use the packaged library"
grep -q "\"libraryPath\": \"$plugins/orvanta-tracks.so\"" "$work/results/recording.json" \
    || fail "the packaged extractor did not use the packaged onset times library"

# The packaged module and commands.
export PYTHONPATH="$root/usr/lib/python3/dist-packages"
VAMP_PATH="$plugins" /usr/bin/python3 -c "
import orvanta
assert orvanta.__file__.startswith('$root/'), orvanta.__file__
assert orvanta.__version__ == '$version', orvanta.__version__
features = orvanta.run('$work/recording.wav', plugin='ovspectralflux', outputs='spectralfluxonsets')
assert len(features['spectralfluxonsets']) > 0, 'no onsets'
" || fail "the packaged module does not run the packaged library"
for command in orvanta-dask orvanta-evaluate; do
    [ "$("$root/usr/bin/$command" --version)" = "$command $version" ] || fail "packaged $command --version failed"
done

mkdir -p "$work/pages"
for page in "$root"/usr/share/man/man1/*.1.gz; do gzip -dc "$page" > "$work/pages/$(basename "$page" .gz)"; done
sh tests/man-page-test.sh "$work/pages" "$version" orvanta-extract orvanta-dask orvanta-evaluate
VAMP_PATH="$plugins" bash tests/completion-test.sh "$root/usr/share/bash-completion/completions/orvanta-extract" "$extract"
echo "Debian packages $version: contents as expected, installable, the packaged commands, module, pages and completion work"
