#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian packages orvanta-plugins, orvanta-tools and
# python3-orvanta from the committed tree (with --working-tree, from the
# files as they are now, committed or not), in a copy, so that the build
# writes nothing into the tree; checks them with lintian and puts them in
# the output folder.
#
#   tools/make-debs.sh [--working-tree] [OUTPUT_FOLDER]      (default: build/debs)
#   sudo apt install ./build/debs/*.deb
set -eu
cd "$(dirname "$0")/.."
tree=committed
if [ "${1:-}" = --working-tree ]; then
    tree=working
    shift
fi
out=${1:-build/debs}
sh tools/setup.sh debhelper dh-python dpkg-dev fakeroot lintian libavutil-dev libhdf5-dev libserd-dev libcairo2-dev

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source="$work/orvanta-plugins"
mkdir -p "$source"
if [ "$tree" = committed ]; then
    git archive HEAD | tar -xf - -C "$source"
else
    git ls-files -z --cached --others --exclude-standard \
        | tar --null --ignore-failed-read -T - -cf - 2> /dev/null | tar -xf - -C "$source"
fi
version=$(cd "$source" && dpkg-parsechangelog -S Version)

echo "Building the Debian packages of orvanta-plugins $version (log: $out/build.log) ..."
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/*.deb
jobs=$(nproc 2>/dev/null || echo 2)
(cd "$source" && DEB_BUILD_OPTIONS="parallel=$jobs nocheck noautodbgsym" dpkg-buildpackage -b -us -uc) > "$out/build.log" 2>&1 \
    || { tail -n 40 "$out/build.log"; echo "dpkg-buildpackage failed: see $out/build.log"; exit 1; }
cp "$work"/*.deb "$out"/

# Errors fail the build; warnings are shown.
lintian --fail-on error "$out"/*.deb \
    || { echo "lintian found errors"; exit 1; }
echo "Packages in $out:"
ls "$out"/*.deb | sed 's/^/  /'
