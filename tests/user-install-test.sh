#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build as a user does, under "$HOME/.local" (HOME a fresh
# folder), with nothing else set: Debian's Python then imports the module
# from any folder and the module finds the installed plugins, the install
# prints no line to add, and the installed orvanta-dask and
# orvanta-evaluate report the project's version.
#
#   user-install-test.sh CMAKE BUILD_FOLDER VERSION RECORDING_MAKER
set -eu
cmake=$1
build=$2
version=$3
maker=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home" "$work/elsewhere"

# The user's environment: HOME and PATH, nothing that points Python
# anywhere (a sanitized build keeps its runtime).
as_user() {
    env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 ${LD_PRELOAD:+LD_PRELOAD="$LD_PRELOAD"} \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} "$@"
}

as_user "$cmake" --install "$build" --prefix "$home/.local" > "$work/install.txt" 2>&1 \
    || { cat "$work/install.txt"; exit 1; }
if grep -q PYTHONPATH "$work/install.txt"; then
    echo "the install asks for PYTHONPATH under ~/.local:"; cat "$work/install.txt"; exit 1
fi
[ -f "$home/.local/lib/vamp/orvanta-plugins.so" ] || { echo "no plugin library in ~/.local/lib/vamp"; exit 1; }

"$maker" "$work/recording.wav"
cd "$work/elsewhere"
as_user /usr/bin/python3 -c "
import os, orvanta
assert orvanta.__file__.startswith('$home/.local/lib/'), orvanta.__file__
assert orvanta.__version__ == '$version', orvanta.__version__
keys = {p.key for p in orvanta.plugins()}
assert 'orvanta-plugins:ovspectralflux' in keys, sorted(keys)
reports = orvanta.extract(['$work/recording.wav'], ['ovpowercurve:rawpower'], '$work/results', formats=['json'])
assert reports[0].status == 'done', reports[0].reason
assert '$home/.local/lib/vamp/orvanta-plugins.so' in open('$work/results/recording.json').read()
" || { echo "Debian's Python did not use the module and plugins installed under ~/.local"; exit 1; }

for command in orvanta-dask orvanta-evaluate orvanta-extract; do
    answer=$(as_user "$home/.local/bin/$command" --version) || { echo "$command --version failed"; exit 1; }
    [ "$answer" = "$command $version" ] || { echo "$command --version: '$answer', not '$command $version'"; exit 1; }
done
echo "installed under ~/.local: the module imports from another folder, finds its plugins, version $version"
