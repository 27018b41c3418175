#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes sure the Debian packages that the build, the tests and the demo need
# are installed, and those named as arguments (tools/make-debs.sh names its
# own). As root it installs what is missing; otherwise it prints the
# apt-get line to run and stops.
#
#   tools/setup.sh [PACKAGE...]
set -eu

packages="cmake g++ make pkg-config binutils vamp-plugin-sdk vamp-examples libfftw3-dev libsleef-dev libgtest-dev libsndfile1-dev libavformat-dev libavcodec-dev libswresample-dev ffmpeg libpng-dev zlib1g-dev nlohmann-json3-dev python3-dev pybind11-dev python3-numpy python3-pytest python3-pytest-timeout python3-distributed python3-mir-eval python3-scipy python3-pandas fluidsynth fluid-soundfont-gm timgm6mb-soundfont libhdf5-dev python3-h5py python3-jsonschema libserd-dev libcurl4-openssl-dev help2man man-db bash-completion libcairo2-dev fonts-dejavu-core libjs-dygraphs chromium chromium-driver python3-selenium nodejs python3-venv python3-setuptools python3-wheel mypy clang-format csound-soundfont opl3-soundfont aubio-tools libbz2-dev sonic-visualiser xvfb xdotool raptor2-utils python3-cryptography sox lame libsqlite3-dev $*"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing:$missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        # shellcheck disable=SC2086
        apt-get install -y -qq --no-install-recommends $missing
    else
        echo "Missing Debian packages. Install them with:"
        echo "  sudo apt-get install -y$missing"
        exit 1
    fi
fi
