#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Every C++ source and header of the tree follows .clang-format: lists the
# files that do not, with what clang-format would change in the first.
#
#   format-test.sh SOURCE_FOLDER
set -eu
source=$1
command -v clang-format > /dev/null || { echo "the style test needs clang-format (apt-get install clang-format)"; exit 1; }
cd "$source"
files=$(find src include src-plugin include-plugin include-tracks src-tracks include-bins src-entry extractor python tests bench tools \
             -name '*.cpp' -o -name '*.h' | sort)
# shellcheck disable=SC2086
if ! clang-format --dry-run -Werror $files > "${TMPDIR:-/tmp}/format-test.$$" 2>&1; then
    bad=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' "${TMPDIR:-/tmp}/format-test.$$" | sort -u | tr '\n' ' ')
    echo "not in the style of .clang-format (clang-format -i FILE mends it): $bad"
    head -20 "${TMPDIR:-/tmp}/format-test.$$"
    rm -f "${TMPDIR:-/tmp}/format-test.$$"
    exit 1
fi
rm -f "${TMPDIR:-/tmp}/format-test.$$"
echo "$(echo "$files" | wc -l) C++ files in the style of .clang-format"
