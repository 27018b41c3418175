#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Scores the onset and pitch presets, the detectors at their defaults and
aubio's onset and pitch methods (Debian's aubio-tools) side by side on the
rendered-music corpus of tools/make-music-corpus.py, and prints the tables
doc/preset-evaluation.md shows: onset F-measure at ±50 ms (orvanta-evaluate's), the share
of sounding frames within 50 cents, mir_eval.melody's raw pitch, raw chroma, voicing recall
and false alarm on the single lines, and CPU time per second of audio.

    tools/evaluate-presets.py [--build build/plain] [--corpus DIR] [--half heldout]
                              [--work DIR] [--setting NAME=ARGS ...]

The corpus is made in DIR (default /tmp/orvanta-music-corpus) when it is not
there. Results stay in the work folder (default /tmp/orvanta-preset-evaluation),
so that a second run only scores. Report the held-out half; tune on the
tuning half (--half tuning), with extra settings given as
NAME="-t plugin:output -p name=value ..." to compare.

aubio runs with its own defaults (512-sample windows, 256-sample hops for
onsets, 2048 and 256 for pitch, at 44.1 kHz), its sizes scaled to each
recording's rate (the nearest power of two), so that both span the same
time at every rate.

Cost: each preset against its detector at the default sizes, that is the
same transforms (plugin, outputs and every parameter that is not a size)
with the plugin's own default block and step and its size parameters left
at their defaults, and without the click repair a preset may ask for
first; CPU seconds a second of audio over the 44.1 kHz clean
recordings of the half, one recording at a time, the preset and its
counterpart in turn, the least of five runs each.
"""

import argparse
import concurrent.futures
import os
import resource
import shlex
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

KINDS = ("piano", "piano-pedal", "piano-melody", "harpsichord", "guitar", "harp", "marimba", "drums",
         "strings-solo", "strings-ensemble", "choir", "winds", "brass", "organ", "band", "chamber")
MONOPHONIC = ("piano-melody", "marimba", "strings-solo", "winds", "brass")
CONDITIONS = ("clean", "reverb", "old", "mp3", "22k", "48k", "96k", "192k")
RATES = {"22k": 22050, "48k": 48000, "96k": 96000, "192k": 192000}
# The preset meant for each kind of recording (the old condition: onsets-old-recordings);
# the band (piano, bass guitar and drums) is struck and plucked throughout.
PRESET_FOR = dict({k: "onsets-percussive" for k in ("piano", "piano-pedal", "piano-melody", "harpsichord",
                                                    "guitar", "harp", "marimba", "drums", "band")},
                  **{k: "onsets-soft-attacks" for k in ("strings-solo", "strings-ensemble", "choir", "winds",
                                                        "brass", "organ", "chamber")})
FLUX = "ovspectralflux_spectralfluxonsets"
REFLUX = "ovspectralreflux_spectralrefluxonsets"
PITCH = "ovharmonicspectrum_rawpitch"
TRACK = "ovpitchtrack_pitch"
ONSET_SETTINGS = [
    ("spectral flux, defaults", ["-t", "ovspectralflux:spectralfluxonsets"], FLUX),
    ("spectral reflux, defaults", ["-t", "ovspectralreflux:spectralrefluxonsets"], REFLUX),
    ("onsets", ["-T", "onsets"], None),
    ("onsets-percussive", ["-T", "onsets-percussive"], None),
    ("onsets-soft-attacks", ["-T", "onsets-soft-attacks"], None),
    ("onsets-old-recordings", ["-T", "onsets-old-recordings"], None),
]
AUBIO_ONSETS = ("hfc", "energy", "complex", "phase", "specdiff", "kl", "mkl", "specflux")
PITCH_SETTINGS = [
    ("harmonic spectrum, defaults", ["-t", "ovharmonicspectrum:rawpitch"], PITCH),
    ("pitch track, defaults", ["-t", "orvanta-tracks:ovpitchtrack:pitch"], TRACK),
    ("pitch-wide", ["-T", "pitch-wide"], TRACK),
    ("pitch-melody", ["-T", "pitch-melody"], TRACK),
]
PITCH_PRESETS = [n for n, a, _ in PITCH_SETTINGS if a[0] == "-T"]
AUBIO_PITCH = ("yinfft", "yin", "yinfast", "mcomb", "fcomb", "schmitt", "specacf")


def preset_output(name):
    """The onset output a preset or a transforms file runs (its first transform's)."""
    import json
    path = name if name.endswith(".json") else os.path.join(root, "extractor", "presets", name + ".json")
    with open(path) as f:
        t = json.load(f)["transforms"][0]
    plugin = t["plugin"].split(":")[-1]
    return f"{plugin}_{t['output']}"


def default_sized(transforms):
    """The same transforms with every size at the plugin's default: no block
    or step, and no parameter given as a duration (the sizes counted in
    samples); the click repair before the detector is the preset's own cost,
    so the detector runs without it."""
    import re

    def is_duration(value):
        return isinstance(value, str) and re.fullmatch(r"[0-9.]+(ms|s)", value.strip()) is not None
    plain = []
    for t in transforms:
        t = {k: v for k, v in t.items() if k not in ("block", "step", "declick")}
        if "parameters" in t:
            t["parameters"] = {k: v for k, v in t["parameters"].items() if not is_duration(v)}
        plain.append(t)
    return plain


def cpu_seconds(extract, transforms_file, folder, scratch):
    """CPU seconds of one run of a transforms file over the folder's
    recordings, one recording at a time."""
    before = children_cpu()
    subprocess.run([extract, "-q", "-j", "1", "--force", "--formats", "csv", "-o", scratch,
                    "-T", transforms_file, folder], stderr=subprocess.DEVNULL)
    return children_cpu() - before


def cost_table(extract, presets, half, work, repeats=5):
    """Each preset's CPU time a second of audio against its detector at the
    default sizes: the two run in turn, the least of a few runs each, so
    that a change in the machine's load touches both alike."""
    import glob
    import json
    folder = os.path.join(half, "clean")
    scratch = os.path.join(work, "cost")
    os.makedirs(scratch, exist_ok=True)
    seconds = sum(os.path.getsize(w) / 2 / 44100 for w in glob.glob(os.path.join(folder, "*", "*.wav")))
    print("\nCost: CPU seconds a second of 44.1 kHz audio, the preset and its detector at the default sizes\n")
    for name in presets:
        with open(os.path.join(root, "extractor", "presets", name + ".json")) as f:
            transforms = json.load(f)["transforms"]
        plain = os.path.join(scratch, name + "-default-sizes.json")
        with open(plain, "w") as f:
            json.dump({"transforms": default_sized(transforms)}, f)
        own = default = float("inf")
        for _ in range(repeats):
            own = min(own, cpu_seconds(extract, name, folder, os.path.join(scratch, "results")))
            default = min(default, cpu_seconds(extract, plain, folder, os.path.join(scratch, "results")))
        print(f"  {name:24} {own / seconds:.5f}   default sizes {default / seconds:.5f}   ratio {own / default:.2f}")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_orvanta(extract, args, half_folder, results):
    """Runs a setting over the half once (not again while its results are complete)."""
    if os.path.exists(os.path.join(results, ".complete")):
        return
    # Status 1: some files were refused (the truth and MIDI files beside the
    # recordings, say); a recording without results is named when scored.
    done = subprocess.run([extract, "-q", "--formats", "csv", "-o", results] + args + [half_folder])
    if done.returncode not in (0, 1):
        raise SystemExit(f"orvanta-extract {' '.join(args)} failed with status {done.returncode}")
    with open(os.path.join(results, ".complete"), "w"):
        pass


def wavs(half_folder):
    for condition in CONDITIONS:
        for kind in KINDS:
            folder = os.path.join(half_folder, condition, kind)
            if os.path.isdir(folder):
                for name in sorted(os.listdir(folder)):
                    if name.endswith(".wav"):
                        yield condition, kind, name[:-4]


def aubio_sizes(rate, block, hop):
    scale = rate / 44100.0
    power = lambda n: 1 << max(1, round(__import__("math").log2(n * scale)))
    return power(block), power(hop)


def run_aubio(command, method, half_folder, results, jobs):
    """aubioonset or aubiopitch with one method over the half, in orvanta-extract's CSV layout."""
    if os.path.exists(os.path.join(results, ".complete")):
        return
    output = f"aubio_{method}"

    def one(item):
        condition, kind, stem = item
        rate = RATES.get(condition, 44100)
        block, hop = aubio_sizes(rate, 512, 256) if command == "aubioonset" else aubio_sizes(rate, 2048, 256)
        wav = os.path.join(half_folder, condition, kind, stem + ".wav")
        flag = "-O" if command == "aubioonset" else "-p"
        said = subprocess.run([command, "-i", wav, flag, method, "-B", str(block), "-H", str(hop)],
                              capture_output=True, text=True, check=True).stdout
        folder = os.path.join(results, condition, kind)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"{stem}_{output}.csv"), "w") as f:
            for line in said.splitlines():
                fields = line.split()
                if fields:
                    f.write(",".join(fields[:2]) + "\n")

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(one, wavs(half_folder)))
    with open(os.path.join(results, ".complete"), "w"):
        pass


def onset_scores(half_folder, results, output):
    """F-measure per (condition, kind)."""
    from orvanta.evaluation import evaluate
    scores = {}
    for condition in CONDITIONS:
        folder = os.path.join(half_folder, condition)
        if not os.path.isdir(folder):
            continue
        problems = []
        for group, s in evaluate(folder, os.path.join(results, condition), output, 0.05, problems).items():
            if group != "all":
                scores[(condition, group)] = s.f_measure
        for p in problems:
            sys.stderr.write(f"{results}: {p}\n")
    return scores


def pitch_scores(half_folder, results, output):
    from orvanta.evaluation import evaluate_pitch
    scores = {}
    for condition in CONDITIONS:
        folder = os.path.join(half_folder, condition)
        if not os.path.isdir(folder):
            continue
        for group, s in evaluate_pitch(folder, os.path.join(results, condition), output, []).items():
            if group != "all":
                scores[(condition, group)] = s.accuracy
    return scores


def melody_reference(notes, end):
    """The truth of a single line on a 10 ms grid: the pitch in Hz of the note
    that started last among those sounding, 0 where none sounds."""
    import numpy as np
    times = np.arange(0.0, end, 0.01)
    hz = np.zeros_like(times)
    for start, stop, key in sorted(notes, key=lambda n: n[0]):
        hz[(times >= start) & (times < stop)] = 440.0 * 2 ** ((key - 69) / 12)
    return times, hz


def estimate_on(times, rows):
    """A pitch output on the reference grid: the latest frame at or before
    each time, if it lies within one and a half of its steps (a variable-rate
    output has no row for an unvoiced frame, so a gap is unvoiced); a value
    that is not positive is unvoiced too."""
    import numpy as np
    if len(rows) == 0:
        return np.zeros_like(times)
    step = float(np.median(np.diff(rows[:, 0]))) if len(rows) > 1 else 0.01
    latest = np.searchsorted(rows[:, 0], times + 1e-9, side="right") - 1
    near = (latest >= 0) & (times - rows[np.maximum(latest, 0), 0] <= 1.5 * step)
    return np.where(near, rows[np.maximum(latest, 0), 1], 0.0)


def melody_scores(half_folder, results, output):
    """mir_eval.melody's raw pitch, raw chroma, voicing recall and false alarm
    per (condition, kind) of the monophonic kinds, the mean over recordings."""
    import numpy as np
    import mir_eval
    from orvanta.evaluation import read_notes, read_pitches
    scores = {}
    for condition, kind, stem in wavs(half_folder):
        if kind not in MONOPHONIC:
            continue
        folder = os.path.join(half_folder, condition, kind)
        notes = read_notes(os.path.join(folder, stem + ".lab"))
        if notes.size == 0:
            continue
        times, ref = melody_reference(notes, notes[:, 1].max() + 0.5)
        path = os.path.join(results, condition, kind, f"{stem}_{output}.csv")
        rows = read_pitches(path) if os.path.exists(path) else np.zeros((0, 2))
        est = estimate_on(times, rows)
        ref_v, ref_c, est_v, est_c = mir_eval.melody.to_cent_voicing(times, ref, times, est)
        recall, false_alarm = mir_eval.melody.voicing_measures(ref_v, est_v)
        values = (mir_eval.melody.raw_pitch_accuracy(ref_v, ref_c, est_v, est_c),
                  mir_eval.melody.raw_chroma_accuracy(ref_v, ref_c, est_v, est_c), recall, false_alarm)
        scores.setdefault((condition, kind), []).append(values)
    return {key: tuple(mean(v[i] for v in values) for i in range(4)) for key, values in scores.items()}


def mean(values):
    values = list(values)
    return sum(values) / len(values) if values else float("nan")


def table(title, rows, columns, cell):
    width = max(len(name) for name, _ in rows) + 2
    print(f"\n{title}\n")
    print(" " * width + "".join(f"{c[:11]:>12}" for c in columns))
    for name, values in rows:
        print(f"{name:{width}}" + "".join(f"{cell(values, c):12.3f}" for c in columns))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build", "plain"))
    parser.add_argument("--corpus", default="/tmp/orvanta-music-corpus")
    parser.add_argument("--half", default="heldout", choices=("heldout", "tuning"))
    parser.add_argument("--work", default="/tmp/orvanta-preset-evaluation")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--setting", action="append", default=[], metavar="NAME=ARGS",
                        help="another onset setting to score: a name, '=' and orvanta-extract's transform options")
    parser.add_argument("--no-aubio", action="store_true")
    parser.add_argument("--no-pitch", action="store_true")
    parser.add_argument("--no-onsets", action="store_true")
    parser.add_argument("--aubio-pitch", default=",".join(AUBIO_PITCH), metavar="METHODS",
                        help="aubio's pitch methods to score, comma-separated (default: all)")
    parser.add_argument("--cost", action="store_true", help="also measure each preset's cost (a few minutes)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    extract = os.path.join(build, "extractor", "orvanta-extract")
    if not os.path.isdir(args.corpus):
        subprocess.run([sys.executable, os.path.join(root, "tools", "make-music-corpus.py"), args.corpus], check=True)
    half = os.path.join(args.corpus, args.half)
    work = os.path.join(args.work, args.half)

    settings = [(n, a, o or preset_output(a[1])) for n, a, o in ONSET_SETTINGS]
    for extra in args.setting:
        name, _, options = extra.partition("=")
        options = shlex.split(options)
        plugin = next(options[i + 1] for i, o in enumerate(options) if o in ("-t", "-T"))
        output = preset_output(plugin) if "-T" in options else plugin.replace(":", "_")
        settings.append((name, options, output))

    def scored(settings, command, methods, scorer):
        """Every setting's and aubio method's scores per (condition, kind)."""
        scores = {}
        for name, options, output in settings:
            results = os.path.join(work, "orvanta", name.replace(" ", "_").replace(",", ""))
            run_orvanta(extract, options, half, results)
            scores[name] = scorer(half, results, output)
        for method in () if args.no_aubio else methods:
            results = os.path.join(work, command, method)
            run_aubio(command, method, half, results, args.jobs)
            scores[f"aubio {method}"] = scorer(half, results, f"aubio_{method}")
        return scores

    if not args.no_onsets:
        onsets = scored(settings, "aubioonset", AUBIO_ONSETS, onset_scores)

        print(f"Onset F-measure at ±50 ms on the {args.half} half ({len(list(wavs(half)))} recordings)")
        by_kind = {name: {k: mean(v for (c, g), v in s.items() if g == k) for k in KINDS} for name, s in onsets.items()}
        for name in by_kind:
            by_kind[name]["mean"] = mean(by_kind[name][k] for k in KINDS)
        table("By kind, the mean over the eight conditions", list(by_kind.items()), KINDS + ("mean",),
              lambda v, c: v[c])
        by_condition = {name: {c: mean(v for (cc, g), v in s.items() if cc == c) for c in CONDITIONS}
                        for name, s in onsets.items()}
        table("By condition, the mean over the kinds", list(by_condition.items()), CONDITIONS, lambda v, c: v[c])
        print("\nEach setting at 96 and 192 kHz against itself at 44.1 kHz (clean)")
        for name, v in by_condition.items():
            print(f"  {name:30} 96k {v['96k'] - v['clean']:+.3f}   192k {v['192k'] - v['clean']:+.3f}")

        print("\nThe preset for each kind against aubio's best method on it (mean over the conditions; the old "
              "condition scored with onsets-old-recordings)")
        aubio = [n for n in onsets if n.startswith("aubio")]
        for kind in KINDS:
            preset = PRESET_FOR[kind]
            own = mean(v for (c, g), v in onsets[preset].items() if g == kind and c != "old")
            old = onsets["onsets-old-recordings"].get(("old", kind), float("nan"))
            value = (own * (len(CONDITIONS) - 1) + old) / len(CONDITIONS)
            best = max(aubio, key=lambda n: by_kind[n][kind]) if aubio else None
            best_text = f"{best[6:]:>9} {by_kind[best][kind]:.3f}" if best else ""
            print(f"  {kind:18} {preset:22} {value:.3f}   aubio {best_text}")

    if not args.no_pitch:
        aubio_pitch = tuple(m for m in args.aubio_pitch.split(",") if m)
        pitch = scored(PITCH_SETTINGS, "aubiopitch", aubio_pitch, pitch_scores)
        pitched = [k for k in KINDS if k != "drums"]
        by_kind = {name: {k: mean(v for (c, g), v in s.items() if g == k) for k in pitched}
                   for name, s in pitch.items()}
        for v in by_kind.values():
            v["mono"] = mean(v[k] for k in MONOPHONIC)
            v["poly"] = mean(v[k] for k in pitched if k not in MONOPHONIC)
        table("Pitch: the share of sounding frames within 50 cents of a sounding note, by kind (mean over the "
              "conditions)", list(by_kind.items()), tuple(pitched) + ("mono", "poly"), lambda v, c: v[c])
        print("\nThe pitch presets on each monophonic kind against aubio's best method on it")
        aubio = [n for n in pitch if n.startswith("aubio")]
        for kind in MONOPHONIC:
            best = max(aubio, key=lambda n: by_kind[n][kind]) if aubio else None
            own = "   ".join(f"{n} {by_kind[n][kind]:.3f}" for n in by_kind if n in PITCH_PRESETS)
            print(f"  {kind:14} {own}   aubio " + (f"{best[6:]} {by_kind[best][kind]:.3f}" if best else ""))
        melody = {}
        for name, options, output in PITCH_SETTINGS:
            results = os.path.join(work, "orvanta", name.replace(" ", "_").replace(",", ""))
            melody[name] = melody_scores(half, results, output)
        for method in () if args.no_aubio else aubio_pitch:
            melody[f"aubio {method}"] = melody_scores(half, os.path.join(work, "aubiopitch", method), f"aubio_{method}")
        measures = ("raw pitch", "raw chroma", "voicing recall", "voicing false alarm")
        for i, measure in enumerate(measures):
            rows = [(name, {k: mean(v[i] for (c, g), v in s.items() if g == k) for k in MONOPHONIC})
                    for name, s in melody.items()]
            for _, v in rows:
                v["mono"] = mean(v[k] for k in MONOPHONIC)
            table(f"Single lines, mir_eval.melody {measure} (mean over the recordings and conditions)", rows,
                  MONOPHONIC + ("mono",), lambda v, c: v[c])
    if args.cost:
        presets = sorted(name[:-5] for name in os.listdir(os.path.join(root, "extractor", "presets"))
                         if name.endswith(".json"))
        cost_table(extract, presets, half, work)

if __name__ == "__main__":
    main()
