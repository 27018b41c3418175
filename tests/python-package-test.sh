#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Python package as `pip install .` does, offline, into a fresh
# virtual environment that sees Debian's packages (numpy), from a copy of
# the source tree, reusing the test build's compiled parts. Then, from
# another folder and with nothing set that points anywhere, the package
# imports from the environment, finds the plugin library and the presets it
# carries (no VAMP_PATH), runs a preset, its commands report the version,
# and a type checker sees its types.
#
#   python-package-test.sh SOURCE_FOLDER BUILD_FOLDER VERSION RECORDING_MAKER
set -eu
source=$1
build=$2
version=$3
maker=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 -c "import ensurepip, setuptools, wheel" 2>/dev/null || {
    echo "the package test needs Debian's python3-venv, python3-setuptools and python3-wheel"; exit 1; }
/usr/bin/python3 -c "import mypy" 2>/dev/null || { echo "the package test needs Debian's mypy"; exit 1; }

# The tracked sources as a user unpacks them, without build folders.
mkdir "$work/source"
tar -C "$source" --exclude=./build --exclude=./.git --exclude=./orvanta-demo -cf - . | tar -C "$work/source" -xf -

/usr/bin/python3 -m venv --system-site-packages "$work/venv"
ORVANTA_CMAKE_BUILD_DIR="$build" "$work/venv/bin/pip" install --no-build-isolation --no-index --no-cache-dir \
    "$work/source" > "$work/install.txt" 2>&1 || { tail -40 "$work/install.txt"; exit 1; }

site=$("$work/venv/bin/python" -c "import sysconfig; print(sysconfig.get_path('platlib'))")
for carried in orvanta/lib/vamp/orvanta-plugins.so orvanta/lib/vamp/orvanta-plugins.n3 \
               orvanta/lib/vamp/orvanta-tracks.so orvanta/lib/vamp/orvanta-tracks.n3 \
               orvanta/share/orvanta-extract/presets/onsets.json orvanta/_orvanta.pyi orvanta/py.typed; do
    [ -f "$site/$carried" ] || { echo "the installed package lacks $carried"; exit 1; }
done

"$maker" "$work/recording.wav"
mkdir "$work/elsewhere"
cd "$work/elsewhere"
as_user() {
    env -i HOME="$work" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
as_user "$work/venv/bin/python" -c "
import orvanta
assert orvanta.__file__.startswith('$site/orvanta/'), orvanta.__file__
assert orvanta.__version__ == '$version', orvanta.__version__
own = {p.key for p in orvanta.plugins() if p.key.startswith('orvanta-plugins:')}
assert len(own) == 16, sorted(own)
tracks = {p.key for p in orvanta.plugins() if p.key.startswith('orvanta-tracks:')}
assert len(tracks) == 2, sorted(tracks)
reports = orvanta.extract(['$work/recording.wav'], ['onsets'], '$work/results', formats=['json'])
assert reports[0].status == 'done', reports[0].reason
record = open('$work/results/recording.json').read()
# onsets runs the project's own onset times plugin.
assert '$site/orvanta/lib/vamp/orvanta-tracks.so' in record, 'the run used another plugin library'
" || { echo "the package installed by pip did not run its own plugins"; exit 1; }

# A type checker finds the installed package's types through py.typed, as
# for any typed package in the environment: a right script passes, a
# wrong keyword type is found.
printf 'import orvanta\nreports = orvanta.extract("in", "onsets", jobs=2)\nstatus: str = reports[0].status\n' \
    > "$work/typed.py"
as_user /usr/bin/python3 -m mypy --strict --cache-dir "$work/mypy-cache" --python-executable "$work/venv/bin/python" \
    "$work/typed.py" > "$work/mypy.txt" 2>&1 || {
    cat "$work/mypy.txt"; echo "mypy does not take the installed package's types"; exit 1; }
printf 'import orvanta\norvanta.extract("in", "onsets", jobs="2")\n' > "$work/untyped.py"
if as_user /usr/bin/python3 -m mypy --cache-dir "$work/mypy-cache" --python-executable "$work/venv/bin/python" \
    "$work/untyped.py" > "$work/mypy.txt" 2>&1 || ! grep -q 'Argument "jobs" to "extract"' "$work/mypy.txt"; then
    cat "$work/mypy.txt"; echo "mypy did not find a wrong keyword type in the installed package"; exit 1
fi

for command in orvanta-dask orvanta-evaluate; do
    answer=$(as_user "$work/venv/bin/$command" --version) || { echo "$command --version failed"; exit 1; }
    [ "$answer" = "$command $version" ] || { echo "$command --version: '$answer', not '$command $version'"; exit 1; }
done
echo "pip install: the package imports from its environment, carries its plugins and presets, version $version"
