#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Measures how many fast notes the onset presets find: the figures the
onset presets' descriptions, the README's preset table and
doc/preset-evaluation.md quote.

    tools/measure-fast-notes.py [--build build/plain] [--work DIR]
                                [--preset NAME ...] [--gap MS ...] [--seed N]

For each gap (50, 70, 90 and 120 ms) it synthesises five recordings of 8 s
at 44.1 kHz of decaying harmonic notes, one every gap: random pitches between C2 and C4
(whole semitones, from a fixed seed), six harmonics falling as 1/h, a
1 ms raised-cosine attack and a 0.3 s exponential decay (time constant),
each note ringing on under the next. Each preset runs on them through
orvanta-extract (-T PRESET) and is scored with mir_eval.onset (Debian's
python3-mir-eval) at a tolerance of ±25 ms: the share of the notes found
(recall), the precision and the F-measure, of the matches pooled over the
five recordings (one recording's pitches move the share by several points).
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

RATE = 44100
SECONDS = 8.0
HARMONICS = 6
DECAY = 0.3                 # seconds, the amplitude's time constant
ATTACK = 0.001              # seconds, so that a note's start is no click
LOWEST, HIGHEST = 36, 60    # MIDI C2 and C4
TOLERANCE = 0.025           # seconds either side
GAPS_MS = (50, 70, 90, 120)
RECORDINGS = 5              # a gap's recordings, each of its own pitches
PRESETS = ("onsets", "onsets-fast")


def note_times(gap):
    """The notes' starts, every gap seconds from 0.1 s, the last ringing
    for at least one decay before the end."""
    return np.arange(0.1, SECONDS - DECAY, gap)


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def one_note(frequency):
    """A note of HARMONICS harmonics, 1/h, rising over ATTACK and decaying
    by e every DECAY, long enough to fall by 80 dB."""
    t = np.arange(int(DECAY * np.log(1e4) * RATE)) / RATE
    tone = sum(np.sin(2 * np.pi * h * frequency * t) / h for h in range(1, HARMONICS + 1)
               if h * frequency < RATE / 2)
    rise = np.minimum(t / ATTACK, 1.0)
    return tone * np.exp(-t / DECAY) * 0.5 * (1 - np.cos(np.pi * rise))


def notes_signal(starts, rng):
    """The notes at starts, of random pitches; peak scaled to -6 dBFS."""
    signal = np.zeros(int(SECONDS * RATE))
    for start in starts:
        tone = one_note(midi_hz(rng.integers(LOWEST, HIGHEST + 1)))
        at = int(round(start * RATE))
        span = min(tone.size, signal.size - at)
        signal[at:at + span] += tone[:span]
    return signal * (0.5 / np.max(np.abs(signal)))


def write_wav(path, signal):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.round(signal * 32767).astype("<i2").tobytes())


def read_onsets(path):
    """The times of the extractor's CSV of onsets (its first column)."""
    times = []
    with open(path) as f:
        for line in f:
            field = line.split(",")[0].strip()
            try:
                times.append(float(field))
            except ValueError:
                pass            # a header or a blank line
    return np.sort(np.array(times))


def run_preset(extract, preset, audio, results):
    """The preset over the audio folder; the onsets found in each file, by stem."""
    done = subprocess.run([extract, "-q", "--force", "--formats", "csv", "-o", results, "-T", preset, audio])
    if done.returncode != 0:
        raise SystemExit(f"orvanta-extract -T {preset} failed with status {done.returncode}")
    found = {}
    for name in os.listdir(audio):
        stem = name[:-4]
        files = glob.glob(os.path.join(results, glob.escape(stem) + "_*.csv"))
        if len(files) != 1:
            raise SystemExit(f"-T {preset}: expected one CSV for {name}, found {len(files)}")
        found[stem] = read_onsets(files[0])
    return found


def stems(gap):
    return [f"gap{gap:g}ms-{k + 1}" for k in range(RECORDINGS)]


def pooled_scores(pairs, mir_eval):
    """Notes, F-measure, precision and recall of the matches within
    TOLERANCE (mir_eval's one-to-one matching) summed over (truth, found) pairs."""
    notes = sum(t.size for t, _ in pairs)
    found = sum(e.size for _, e in pairs)
    matched = sum(len(mir_eval.util.match_events(t, e, TOLERANCE)) for t, e in pairs if e.size)
    precision = matched / found if found else 0.0
    recall = matched / notes if notes else 0.0
    f = 2 * precision * recall / (precision + recall) if matched else 0.0
    return notes, f, precision, recall


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(root, "build", "plain"))
    parser.add_argument("--work", help="folder for the audio and results (default: a temporary one)")
    parser.add_argument("--preset", action="append", help="an onset preset (default: onsets, onsets-fast)")
    parser.add_argument("--gap", action="append", type=float, help="ms between notes (default: 50 70 90 120)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    try:
        import mir_eval
    except ImportError:
        raise SystemExit("mir_eval is missing: install python3-mir-eval (run this with /usr/bin/python3)")
    extract = os.path.join(os.path.abspath(args.build), "extractor", "orvanta-extract")
    if not os.access(extract, os.X_OK):
        raise SystemExit(f"{extract} not found: build the project first")
    presets, gaps = args.preset or PRESETS, args.gap or GAPS_MS

    with tempfile.TemporaryDirectory() as scratch:
        work = args.work or scratch
        audio = os.path.join(work, "audio")
        os.makedirs(audio, exist_ok=True)
        rng = np.random.default_rng(args.seed)
        truth = {}
        for gap in gaps:
            for stem in stems(gap):
                truth[stem] = note_times(gap / 1000.0)
                write_wav(os.path.join(audio, stem + ".wav"), notes_signal(truth[stem], rng))

        print(f"Decaying harmonic notes C2-C4, {RECORDINGS} x {SECONDS:g} s a gap at {RATE} Hz, "
              f"seed {args.seed}; mir_eval.onset at ±{TOLERANCE * 1000:g} ms, pooled")
        print(f"{'preset':<14} {'gap ms':>6} {'notes':>5} {'found %':>7} {'precision':>9} {'F':>6}")
        for preset in presets:
            found = run_preset(extract, preset, audio, os.path.join(work, "results", preset))
            for gap in gaps:
                notes, f, p, r = pooled_scores([(truth[s], found[s]) for s in stems(gap)], mir_eval)
                print(f"{preset:<14} {gap:>6g} {notes:>5} {100 * r:>7.0f} {p:>9.2f} {f:>6.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
