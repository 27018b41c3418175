#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Opens a session in Sonic Visualiser under a virtual X display, with
# settings seeded so that no first-run dialog opens, and prints what the
# program did with it: "window: TITLE" for each window it shows, and
# "layer: MODEL NAME = TYPE" for each layer it made (its own log's layer
# types: 3 time instants, 4 time values, 5 notes, 11 colour 3D plot).
# A screenshot of the window goes to FOLDER/screen.png where ImageMagick
# can take one.
#
#   tests/sonic-visualiser-open.sh SESSION FOLDER
set -u
session=$1
folder=$2
for tool in sonic-visualiser Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool (tools/setup.sh installs it)"; exit 3; }
done

# stop PID: asks a process to end, and ends it when it has not within 10 s.
stop() {
    kill "$1" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

export HOME="$folder/home"
# A session needs no plugins: none are offered, so that one the program
# cannot load (a sanitizer's build, say) puts up no dialog.
mkdir -p "$folder/no-plugins"
export VAMP_PATH="$folder/no-plugins" LADSPA_PATH="$folder/no-plugins" DSSI_PATH="$folder/no-plugins"
config="$HOME/.config/sonic-visualiser"
mkdir -p "$config"
exec 3>"$folder/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$folder/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$folder/display" ] && break; sleep 0.1; done
exec 3>&-
if [ ! -s "$folder/display" ]; then
    echo "missing: a virtual X display (Xvfb did not start)"
    stop "$xvfb"
    exit 3
fi
export DISPLAY=":$(cat "$folder/display")"
version=$(timeout 60 sonic-visualiser --version 2>&1 | grep -m 1 -E "^[0-9]+(\.[0-9]+)+$")
# The welcome dialog asks once per version whether the program may use the network.
printf '[Preferences]\nnetwork-permission-%s=false\n' "$version" >"$config/Sonic Visualiser.conf"

sonic-visualiser "$session" >"$folder/sv.out" 2>&1 &
sv=$!
title="Sonic Visualiser: $(basename "$session")"
log="$HOME/.local/share/sonic-visualiser/Sonic Visualiser/log/sv-debug.log"
# A minute for the window to show, however slow each look is.
deadline=$(($(date +%s) + 60))
while [ "$(date +%s)" -lt "$deadline" ]; do
    timeout 5 xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 && break
    sleep 0.1
done
# The panes are added after the window shows its title.
sleep 3
for w in $(timeout 10 xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "window: $(timeout 5 xdotool getwindowname "$w")"
done
command -v import >/dev/null 2>&1 && timeout 30 import -window root "$folder/screen.png" >/dev/null 2>&1
stop "$sv"
stop "$xvfb"
[ -f "$log" ] || { echo "no log from sonic-visualiser"; exit 4; }
# "readModel: model name "X"" and then "Added layer of type N".
sed -n -e 's/.*SVFileReader::readModel: model name "\(.*\)"$/model \1/p' \
       -e 's/.*Document::createLayer: Added layer of type \([0-9]*\),.*/type \1/p' "$log" |
    awk '/^model / { name = substr($0, 7); next } /^type / && name != "" { print "layer: " name " = " $2; name = "" }'
