#!/bin/sh
# The library at work: builds it, writes the project's own demo recording
# (decaying harmonic notes, a repeated note, soft and loud chords) and runs
# a representative set of plugins through vamp-simple-host, a real Vamp
# host, printing what they find next to what the recording holds.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh

build=build/plain
jobs=$(nproc 2>/dev/null || echo 2)
echo "Building the library in $build ..."
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$jobs" --target orvanta-plugins orvanta-make-recording > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recording="$work/recording.wav"
"$build/orvanta-make-recording" "$recording"
export VAMP_PATH="$build"

run() {
    # run PLUGIN[:OUTPUT] [extra arguments]: the host's output, diagnostics dropped
    vamp-simple-host "orvanta-plugins:$1" "$recording" 2>/dev/null
}

echo
echo "The recording (10 s, 44100 Hz, mono):"
"$build/orvanta-make-recording" --score | sed 's/^/  /'

starts=$("$build/orvanta-make-recording" --score | awk 'NR > 1 { print $1 }' | uniq | tr '\n' ' ')

echo
echo "Onsets found, next to the true note starts ($starts s):"
run ovspectralflux:spectralfluxonsets > "$work/flux.txt"
run ovspectralreflux:spectralrefluxonsets > "$work/reflux.txt"
for name in flux reflux; do
    printf '  %-22s' "spectral $name:"
    awk -v starts="$starts" '
        BEGIN { n = split(starts, s, " ") }
        { t = $1 + 0; best = 1e9
          for (i = 1; i <= n; i++) { d = t - s[i]; if (d < 0) d = -d; if (d < best) best = d }
          printf "%.2f%s ", t, best < 0.05 ? "" : "?" }
        END { print "" }' "$work/$name.txt"
done
echo "  (a ? marks an onset more than 50 ms from any note start)"

echo
echo "Raw pitch of the harmonic spectrum, 0.15 s into each note start:"
run ovharmonicspectrum:rawpitch > "$work/pitch.txt"
"$build/orvanta-make-recording" --score | awk 'NR > 1 { print $1, $2, $3 }' > "$work/score.txt"
awk 'NR == FNR { t = $1 + 0; p[NR] = $2 + 0; tt[NR] = t; count = NR; next }
     { want = $1 + 0.15; best = 1; for (i = 1; i <= count; i++) if ((tt[i] - want)^2 < (tt[best] - want)^2) best = i
       key = $1; notes[key] = notes[key] (notes[key] == "" ? "" : " + ") $2 " " $3 " Hz"
       est[key] = p[best]; if (!(key in order)) { order[key] = ++k; keys[k] = key } }
     END { for (i = 1; i <= k; i++) printf "  %5.2f s  estimate %7.1f Hz   true: %s\n", keys[i], est[keys[i]], notes[keys[i]] }' \
    "$work/pitch.txt" "$work/score.txt"
echo "  (in a chord the estimate names the strongest harmonic series)"

echo
echo "Power curve, smoothed, at each note start and 0.3 s later (dB):"
run ovpowercurve:smoothpower > "$work/power.txt"
awk -v starts="$starts" 'BEGIN { n = split(starts, s, " ") }
     { t[NR] = $1 + 0; v[NR] = $2 + 0; m = NR }
     END { for (i = 1; i <= n; i++) { a = 1; b = 1
             for (j = 1; j <= m; j++) { if ((t[j] - s[i])^2 < (t[a] - s[i])^2) a = j; if ((t[j] - s[i] - 0.3)^2 < (t[b] - s[i] - 0.3)^2) b = j }
             printf "  %5.2f s  %7.1f dB   %5.2f s  %7.1f dB\n", s[i], v[a], s[i] + 0.3, v[b] } }' "$work/power.txt"

echo
echo "Powerscape, one column per second: level (dB) over 1, 3 and 5 seconds:"
run ovpowerscape > "$work/scape.txt"
awk '{ printf "  column %2d  %8s %8s %8s\n", NR - 1, $2, $3, $4 }' "$work/scape.txt" | head -10
echo "  (-120 marks a span that reaches past either end of the recording)"

echo
echo "FFTW spectrogram: the three strongest bins 0.2 s into the notes:"
run ovspectrogramfftw > "$work/spectrogram.txt"
for at in 0.70 1.70 2.70 3.70 5.20 6.70; do
    awk -v at="$at" 'BEGIN { best = 1e9 }
        { d = ($1 + 0) - at; if (d < 0) d = -d; if (d < best) { best = d; line = $0 } }
        END { n = split(line, f, " "); 
              for (r = 1; r <= 3; r++) { top = 0; for (i = 2; i <= n; i++) if (!(i in used) && (top == 0 || f[i] + 0 > f[top] + 0)) top = i
                  used[top] = 1; out = out sprintf("%7.1f Hz %6.1f dB   ", (top - 2) * 44100 / (2 * (n - 1)), f[top]) }
              printf "  %s s  %s\n", at, out }' "$work/spectrogram.txt"
done
echo "  (the host chose 1024-sample blocks: bins are 43 Hz wide)"
