#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Renders each command's manual page with man -l: no warning from the
# formatter, the synopsis and description, the options the command takes,
# and the project's version at its foot.
#
#   man-page-test.sh PAGE_FOLDER VERSION COMMAND...
set -eu
pages=$1
version=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for command in "$@"; do
    page="$pages/$command.1"
    [ -f "$page" ] || { echo "no manual page $page"; exit 1; }
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" > "$work/page.txt" 2> "$work/warnings.txt" \
        || { echo "man -l $page failed"; cat "$work/warnings.txt"; exit 1; }
    [ ! -s "$work/warnings.txt" ] || { echo "$page:"; cat "$work/warnings.txt"; exit 1; }
    text=$(col -b < "$work/page.txt")
    for expected in NAME SYNOPSIS DESCRIPTION COPYRIGHT GPL-2.0-or-later --version "$command $version"; do
        case $text in
            *"$expected"*) ;;
            *) echo "$page shows no '$expected':"; echo "$text"; exit 1 ;;
        esac
    done
    echo "$command.1 renders"
done
