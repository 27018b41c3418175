#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The reports' scripts as JavaScript, outside a browser: each one parses
# (node --check), and the pages' script, loaded with nothing of a page
# around it, defines what the pages call and nothing else
# (report-script-check.js).
#
#   report-script-test.sh REPORT_FOLDER
set -eu
folder=$1
command -v node > /dev/null 2>&1 || { echo "node not on PATH: apt-get install nodejs"; exit 1; }

checked=0
for script in "$folder"/*.js; do
    [ -f "$script" ] || continue
    node --check "$script" || { echo "$script is not valid JavaScript"; exit 1; }
    checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || { echo "no script in $folder"; exit 1; }
node "$(dirname "$0")/report-script-check.js" "$folder/report.js"
echo "scripts that parse: $checked; report.js defines OrvantaReport.page and .index alone"
