#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The product at work: builds the plugin library and orvanta-extract,
# writes the project's own recording (decaying harmonic notes, a repeated
# note, soft and loud chords), runs a representative set of transforms over
# it and prints what they find next to what the recording holds.
#
#   tools/demo.sh [OUTPUT_FOLDER]      (default: orvanta-demo)
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh

build=build/plain
out=${1:-orvanta-demo}
jobs=$(nproc 2>/dev/null || echo 2)
echo "Building the plugins and orvanta-extract in $build ..."
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$jobs" --target orvanta-plugins orvanta-extract orvanta-make-recording > /dev/null

mkdir -p "$out"
recording="$out/recording.wav"
"$build/orvanta-make-recording" "$recording"
results="$out/results"

echo
echo "The recording ($recording: 10 s, 44100 Hz, mono):"
"$build/orvanta-make-recording" --score | sed 's/^/  /'
starts=$("$build/orvanta-make-recording" --score | awk 'NR > 1 { print $1 }' | uniq | tr '\n' ' ')

echo
echo "Running orvanta-extract ..."
"$build/extractor/orvanta-extract" -o "$results" --force --summary "$results/summary.csv" \
    --formats csv,png,json,h5,overview,html \
    -t ovspectralflux:spectralfluxonsets \
    -t ovspectralreflux:spectralrefluxonsets \
    -t ovharmonicspectrum -p maxpitch=96 \
    -t ovpowercurve:smoothpower \
    -t ovpowerscape -p windowsize=0.1 \
    -t ovspectrogramfftw --block 2048 --step 512 \
    -t orvanta-tracks:ovonsettimes:onsets \
    -t orvanta-tracks:ovpitchtrack:notes \
    "$recording"
csv() { echo "$results/recording_$1.csv"; }

echo
echo "Onsets found, next to the true note starts ($starts s):"
for entry in "spectral flux:ovspectralflux_spectralfluxonsets" "spectral reflux:ovspectralreflux_spectralrefluxonsets" \
             "onset times:ovonsettimes_onsets"; do
    printf '  %-22s' "${entry%%:*}:"
    awk -F, -v starts="$starts" '
        BEGIN { n = split(starts, s, " ") }
        { t = $1 + 0; best = 1e9
          for (i = 1; i <= n; i++) { d = t - s[i]; if (d < 0) d = -d; if (d < best) best = d }
          printf "%.3f%s ", t, best < 0.05 ? "" : "?" }
        END { print "" }' "$(csv "${entry#*:}")"
done
echo "  (a ? marks an onset more than 50 ms from any note start; onset times: the"
echo "  project's own picker over the reflux, its window's latency removed)"

echo
echo "Raw pitch of the harmonic spectrum, 0.15 s into each note start:"
"$build/orvanta-make-recording" --score | awk 'NR > 1 { print $1, $2, $3 }' > "$out/score.txt"
awk -F'[, ]' 'NR == FNR { tt[NR] = $1 + 0; p[NR] = $2 + 0; count = NR; next }
     { want = $1 + 0.15; best = 1; for (i = 1; i <= count; i++) if ((tt[i] - want)^2 < (tt[best] - want)^2) best = i
       key = $1; notes[key] = notes[key] (notes[key] == "" ? "" : " + ") $2 " " $3 " Hz"
       est[key] = p[best]; if (!(key in order)) { order[key] = ++k; keys[k] = key } }
     END { for (i = 1; i <= k; i++) printf "  %5.2f s  estimate %7.1f Hz   true: %s\n", keys[i], est[keys[i]], notes[keys[i]] }' \
    "$(csv ovharmonicspectrum_rawpitch)" "$out/score.txt"
rm -f "$out/score.txt"
echo "  (in a chord the estimate names the strongest harmonic series)"

echo
echo "Notes of the pitch track (start, duration, pitch; voiced frames only, octaves decided across frames):"
awk -F, '{ printf "  %5.2f s  %5.2f s  %7.1f Hz  %s\n", $1, $2, $3, $4 }' "$(csv ovpitchtrack_notes)"

echo
echo "Power curve, smoothed, at each note start and 0.3 s later (dB):"
awk -F, -v starts="$starts" 'BEGIN { n = split(starts, s, " ") }
     { t[NR] = $1 + 0; v[NR] = $2 + 0; m = NR }
     END { for (i = 1; i <= n; i++) { a = 1; b = 1
             for (j = 1; j <= m; j++) { if ((t[j] - s[i])^2 < (t[a] - s[i])^2) a = j; if ((t[j] - s[i] - 0.3)^2 < (t[b] - s[i] - 0.3)^2) b = j }
             printf "  %5.2f s  %7.1f dB   %5.2f s  %7.1f dB\n", s[i], v[a], s[i] + 0.3, v[b] } }' "$(csv ovpowercurve_smoothpower)"

echo
echo "FFTW spectrogram (from recording.h5): the three strongest bins 0.2 s into the first notes:"
/usr/bin/python3 - "$results/recording.h5" <<'PY'
import sys
import h5py
import numpy as np

with h5py.File(sys.argv[1], "r") as f:
    grid = f["ovspectrogramfftw/magnitude"]
    times, values = grid["times"][()], grid["values"][()]
for at in (0.70, 1.70, 2.70, 3.70):
    row = values[np.argmin(np.abs(times - at))]
    strongest = np.argsort(row)[::-1][:3]
    print(f"  {at:.2f} s  " + "   ".join(f"{b * 44100 / 2048:7.1f} Hz {row[b]:6.1f} dB" for b in strongest))
PY
echo "  (2048-sample blocks: bins are 21.5 Hz wide)"

echo
echo "Results in $results/:"
echo "  $(ls "$results"/*.csv | wc -l) CSV files (time, values, label), one per output without a grid"
echo "  recording.h5: every output, the grids too, as HDF5 (h5py, MATLAB, R, Julia; orvanta.read_results)"
echo "  recording.json: every feature (the grids named in recording.h5), the audio's checksum, every setting"
for png in "$results"/*_*_*.png; do echo "  $(basename "$png"): a picture with axes, time across, bins up"; done
echo "  recording_overview.png: the waveform, the spectrogram, the onsets and the curves on one time axis"
echo "  recording.html: the same as plots that zoom, with the audio; index.html: the corpus"
echo "  summary.csv: count, mean, sd, min, median and max of every output column"
echo "  orvanta-extract.log: what the plugins reported"

# A screenshot of the recording's page, as the README shows it.
if command -v chromium > /dev/null 2>&1; then
    profile=$(mktemp -d)
    sandbox=""
    [ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
    # shellcheck disable=SC2086
    chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync $sandbox --user-data-dir="$profile" --window-size=1400,1500 \
        --screenshot="$out/report-screenshot.png" "file://$(realpath "$results/recording.html")" > /dev/null 2>&1 || true
    rm -rf "$profile"
    [ -f "$out/report-screenshot.png" ] && echo "  $out/report-screenshot.png: the page as a browser shows it"
fi
echo
echo "The report: open $results/index.html"
