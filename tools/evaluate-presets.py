#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Scores the onset and pitch presets, the detectors at their defaults, any
settings given, and aubio's onset and pitch methods (Debian's aubio-tools)
on the rendered-music corpus of tools/make-music-corpus.py, and prints the
tables doc/preset-evaluation.md shows, per kind and per condition.

    tools/evaluate-presets.py [--build build/plain] [--corpus DIR] [--half heldout]
                              [--work DIR] [--setting NAME=ARGS ...]
                              [--pitch-setting NAME=ARGS ...] [--markdown FILE]

Onsets are scored with mir_eval.onset (Debian's python3-mir-eval): the
F-measure, precision and recall at ±50 ms and the F-measure at ±25 ms, as
means over the recordings; the recall of the notes that start within 100 ms
of the one before (pooled over the recordings: few a recording have one);
the median of detection minus truth over the pairs matched at ±50 ms. Pitch
is scored with mir_eval.melody on the monophonic kinds' frame truth (.f0):
voicing recall and false alarm, raw pitch and raw chroma accuracy (within
50 cents), overall accuracy, means over the recordings; a pitch output's
frame counts at the truth frame nearest it (within half its own step), a
frequency of 0 or below is unvoiced, and truth frames no output frame
reaches are unvoiced.

aubio runs each of its methods with its own default sizes (512-sample
windows and 256-sample hops for onsets, 2048 and 256 for pitch, at
44.1 kHz), scaled to each recording's rate (the nearest power of two).
Its single best method for each kind is chosen on the tuning half (the
onset F-measure at ±50 ms; the pitch overall accuracy) and scored on the
half reported, so that aubio is not tuned on what it is scored on.

Settings: NAME=ARGS, ARGS being orvanta-extract's transform options
("-t [LIBRARY:]PLUGIN:OUTPUT -p name=value ..." or "-T PRESET|FILE.json"),
or a preset's name alone. The output scored is a transform's PLUGIN:OUTPUT
(a preset's or a transforms file's first transform); plugins of any library
the extractor finds serve. CPU seconds (user and system, all threads) of
each setting's run over the half, divided by the half's audio seconds.

The corpus is made in DIR (default /tmp/orvanta-music-corpus) when it is not
there. Results stay in the work folder (default /tmp/orvanta-preset-evaluation),
so that a second run only scores (those of another corpus or command are
made again). Report the held-out half; tune on the tuning half (--half
tuning).

--cost: each preset against its detector at the default sizes, that is the
same transforms (plugin, outputs and every parameter that is not a size)
with the plugin's own default block and step and its size parameters left
at their defaults, and without the click repair a preset may ask for
first; CPU seconds a second of audio over the clean recordings of the
half, one recording at a time, the preset and its counterpart in turn, the
least of five runs each.
"""

import argparse
import concurrent.futures
import json
import math
import os
import resource
import shlex
import subprocess
import sys
import wave
from collections import namedtuple

import numpy as np

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ONSET_SETTINGS = [
    ("spectral flux, defaults", "-t ovspectralflux:spectralfluxonsets"),
    ("spectral reflux, defaults", "-t ovspectralreflux:spectralrefluxonsets"),
    ("onsets", "-T onsets"),
    ("onsets-percussive", "-T onsets-percussive"),
    ("onsets-soft-attacks", "-T onsets-soft-attacks"),
    ("onsets-old-recordings", "-T onsets-old-recordings"),
    ("onsets-fast", "-T onsets-fast"),
]
PITCH_SETTINGS = [
    ("harmonic spectrum, defaults", "-t ovharmonicspectrum:rawpitch"),
    ("pitch-melody", "-T pitch-melody"),
    ("pitch-wide", "-T pitch-wide"),
]
# The preset meant for each kind of recording: by its attack, and for old disc transfers
PRESET_FOR_ATTACK = {"struck": "onsets-percussive", "soft": "onsets-soft-attacks"}
OLD_PRESET = "onsets-old-recordings"
KINDS_PRESET = "the kind's preset"
AUBIO_ONSETS = ("hfc", "complex", "specflux", "energy", "phase", "kl", "mkl", "specdiff")
AUBIO_PITCH = ("yinfft", "yin", "mcomb", "schmitt", "fcomb", "specacf")
ONSET_WINDOW, TIGHT_WINDOW, CLOSE_NOTES = 0.05, 0.025, 0.1
MINIMUM_RECORDINGS = 6

Recording = namedtuple("Recording", "condition kind stem wav truth rate seconds")


# ---------------------------------------------------------------- scoring

def onset_scores(reference, estimated):
    """One recording's onset figures (mir_eval.onset's matching)."""
    import warnings
    import mir_eval
    warnings.filterwarnings("ignore", "Estimated onsets are empty", UserWarning)
    reference, estimated = np.sort(np.asarray(reference, float)), np.sort(np.asarray(estimated, float))
    f50, p50, r50 = mir_eval.onset.f_measure(reference, estimated, window=ONSET_WINDOW)
    f25 = mir_eval.onset.f_measure(reference, estimated, window=TIGHT_WINDOW)[0]
    matched = mir_eval.util.match_events(reference, estimated, ONSET_WINDOW) if estimated.size else []
    found = {i for i, _ in matched}
    close = [i for i in range(1, reference.size) if reference[i] - reference[i - 1] < CLOSE_NOTES]
    return {"f50": f50, "p50": p50, "r50": r50, "f25": f25, "close": len(close),
            "close_found": sum(i in found for i in close),
            "offsets": [estimated[j] - reference[i] for i, j in matched]}


def on_truth_frames(truth_times, times, frequencies):
    """An output's pitch at each truth frame: its frame nearest in time if
    within half its step (0, unvoiced, otherwise and where it says 0 or less)."""
    times, frequencies = np.asarray(times, float), np.asarray(frequencies, float)
    out = np.zeros(len(truth_times))
    if times.size == 0:
        return out
    step = np.median(np.diff(times)) if times.size > 1 else 0.01
    right = np.clip(np.searchsorted(times, truth_times), 0, times.size - 1)
    left = np.clip(right - 1, 0, times.size - 1)
    nearest = np.where(np.abs(times[left] - truth_times) <= np.abs(times[right] - truth_times), left, right)
    near = np.abs(times[nearest] - truth_times) <= step / 2 + 1e-9
    return np.where(near, np.maximum(np.nan_to_num(frequencies[nearest]), 0.0), 0.0)


def pitch_scores(truth_times, truth_hz, times, frequencies):
    """One recording's mir_eval.melody figures."""
    import mir_eval
    truth_times, truth_hz = np.asarray(truth_times, float), np.asarray(truth_hz, float)
    estimate = on_truth_frames(truth_times, times, frequencies)
    ref_voicing, ref_cent, est_voicing, est_cent = mir_eval.melody.to_cent_voicing(
        truth_times, truth_hz, truth_times, estimate)
    recall, false_alarm = mir_eval.melody.voicing_measures(ref_voicing, est_voicing)
    return {"vr": recall, "vfa": false_alarm,
            "rpa": mir_eval.melody.raw_pitch_accuracy(ref_voicing, ref_cent, est_voicing, est_cent),
            "rca": mir_eval.melody.raw_chroma_accuracy(ref_voicing, ref_cent, est_voicing, est_cent),
            "oa": mir_eval.melody.overall_accuracy(ref_voicing, ref_cent, est_voicing, est_cent)}


def summary(scores):
    """Figures over recordings: means of the per-recording figures, the
    close notes' recall pooled, the median offset over every matched pair."""
    if not scores:
        return {}
    out = {key: float(np.mean([s[key] for s in scores])) for key in scores[0]
           if key not in ("close", "close_found", "offsets")}
    out["n"] = len(scores)
    if "offsets" in scores[0]:
        close = sum(s["close"] for s in scores)
        out["close_recall"] = sum(s["close_found"] for s in scores) / close if close else float("nan")
        offsets = [o for s in scores for o in s["offsets"]]
        out["offset_ms"] = 1000 * float(np.median(offsets)) if offsets else float("nan")
    return out


# ---------------------------------------------------------------- the corpus and its results

def number(text):
    try:
        return float(text)
    except ValueError:
        return float("nan")


def read_columns(path):
    """The first two columns of each row that starts with a time: of the
    extractor's CSV (its labels quoted) or of a truth file (whitespace
    between columns); a second column that is no number, or none, reads
    as NaN."""
    import csv
    rows = []
    with open(path, newline="") as f:
        lines = csv.reader(f) if path.endswith(".csv") else (line.split() for line in f)
        for fields in lines:
            fields = [x.strip() for x in fields] + [""]
            if fields[0] and not math.isnan(number(fields[0])):
                rows.append([number(fields[0]), number(fields[1])])
    return rows


def recordings(half_folder):
    found = []
    for condition in sorted(os.listdir(half_folder)):
        for kind in sorted(os.listdir(os.path.join(half_folder, condition))):
            folder = os.path.join(half_folder, condition, kind)
            for name in sorted(os.listdir(folder)):
                if name.endswith(".wav"):
                    wav = os.path.join(folder, name)
                    with wave.open(wav) as w:
                        rate, seconds = w.getframerate(), w.getnframes() / w.getframerate()
                    found.append(Recording(condition, kind, name[:-4], wav, wav[:-4], rate, seconds))
    return found


def results_file(results, half_folder, recording, output):
    folder = os.path.relpath(os.path.dirname(recording.wav), half_folder)
    return os.path.join(results, folder, f"{recording.stem}_{output}.csv")


def scores_of(kind_of_scores, records, half_folder, results, output, problems):
    """Each recording's scores (onsets: every recording; pitch: those with a .f0 truth)."""
    scored = {}
    for r in records:
        path = results_file(results, half_folder, r, output)
        if kind_of_scores == "pitch":
            if not os.path.exists(r.truth + ".f0"):
                continue
            truth = np.array(read_columns(r.truth + ".f0"))
            rows = np.array(read_columns(path)) if os.path.exists(path) else np.zeros((0, 2))
            if rows.size == 0:
                problems.append(f"{path}: no pitch, every frame unvoiced")
                rows = np.zeros((0, 2))
            scored[r] = pitch_scores(truth[:, 0], truth[:, 1], rows[:, 0], rows[:, 1])
        else:
            reference = [row[0] for row in read_columns(r.truth + ".onsets")]
            if not os.path.exists(path):
                problems.append(f"{path}: no onsets, counted as a miss")
            estimated = [row[0] for row in read_columns(path)] if os.path.exists(path) else []
            scored[r] = onset_scores(reference, estimated)
    return scored


# ---------------------------------------------------------------- running

def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_key(half_folder, command):
    """What a run's results depend on: the corpus (its manifest) and the command."""
    import hashlib
    with open(os.path.join(os.path.dirname(half_folder), "corpus.json"), "rb") as f:
        corpus = hashlib.sha256(f.read()).hexdigest()
    return {"corpus": corpus, "half": os.path.basename(half_folder), "command": command}


def finished(results, key):
    """The CPU seconds of a complete earlier run of the same key, or None;
    the results of another corpus or command are removed."""
    import shutil
    path = os.path.join(results, ".complete")
    if os.path.exists(path):
        with open(path) as f:
            done = json.load(f)
        if done.get("key") == key:
            return done["cpu_seconds"]
    shutil.rmtree(results, ignore_errors=True)
    return None


def mark_finished(results, key, cpu):
    os.makedirs(results, exist_ok=True)
    with open(os.path.join(results, ".complete.part"), "w") as f:
        json.dump({"key": key, "cpu_seconds": cpu}, f)
    os.replace(os.path.join(results, ".complete.part"), os.path.join(results, ".complete"))


def run_orvanta(extract, options, half_folder, results, jobs):
    """A setting over the half once (not again while its results are complete); its CPU seconds."""
    key = run_key(half_folder, options)
    cpu = finished(results, key)
    if cpu is not None:
        return cpu
    before = children_cpu()
    done = subprocess.run([extract, "-q", "-j", str(jobs), "--formats", "csv", "-o", results] + options
                          + [half_folder])
    if done.returncode not in (0, 1):       # 1: some recordings failed, named when scored
        raise SystemExit(f"orvanta-extract {' '.join(options)} failed with status {done.returncode}")
    cpu = children_cpu() - before
    mark_finished(results, key, cpu)
    return cpu


def aubio_sizes(rate, block, hop):
    power = lambda n: 1 << max(1, round(math.log2(n * rate / 44100.0)))
    return power(block), power(hop)


def run_aubio(command, method, half_folder, records, results, jobs):
    """aubioonset or aubiopitch with one method over the half, in orvanta-extract's CSV layout."""
    key = run_key(half_folder, [command, method])
    cpu = finished(results, key)
    if cpu is not None:
        return cpu
    output = f"aubio_{method}"

    def one(r):
        block, hop = aubio_sizes(r.rate, 512, 256) if command == "aubioonset" else aubio_sizes(r.rate, 2048, 256)
        flag = "-O" if command == "aubioonset" else "-p"
        said = subprocess.run([command, "-i", r.wav, flag, method, "-B", str(block), "-H", str(hop)],
                              capture_output=True, text=True, check=True).stdout
        path = results_file(results, half_folder, r, output)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path + ".part", "w") as f:
            f.writelines(",".join(line.split()[:2]) + "\n" for line in said.splitlines() if line.split())
        os.replace(path + ".part", path)

    before = children_cpu()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(one, records))
    cpu = children_cpu() - before
    mark_finished(results, key, cpu)
    return cpu


def transform_output(options):
    """The PLUGIN_OUTPUT part of the CSV names of a setting's scored output."""
    if "-T" in options:
        name = options[options.index("-T") + 1]
        path = name if os.path.exists(name) else os.path.join(root, "extractor", "presets", name + ".json")
        with open(path) as f:
            first = json.load(f)["transforms"][0]
        output = first["output"] if "output" in first else first["outputs"][0]
        return f"{first['plugin'].split(':')[-1]}_{output}"
    parts = options[options.index("-t") + 1].split(":")
    if len(parts) < 2:
        raise SystemExit(f"'-t {parts[0]}' names no output: give -t [LIBRARY:]PLUGIN:OUTPUT")
    return f"{parts[-2]}_{parts[-1]}"


def parse_setting(text):
    """NAME=ARGS, or a preset's name (or transforms file) alone: (name, options, output)."""
    name, equals, args = text.partition("=")
    options = shlex.split(args) if equals else ["-T", name]
    if "-t" not in options and "-T" not in options:
        raise SystemExit(f"setting '{text}': its options name no transform (-t or -T)")
    return name, options, transform_output(options)


# ---------------------------------------------------------------- tables

def mean(values):
    values = [v for v in values if not math.isnan(v)]
    return sum(values) / len(values) if values else float("nan")


def markdown_table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines) + "\n"


def figure(value, digits=3):
    return "–" if value is None or (isinstance(value, float) and math.isnan(value)) else f"{value:.{digits}f}"


def grouped(scored, key):
    """{group: summary} over the recordings, grouped by key(recording)."""
    groups = {}
    for r, s in scored.items():
        groups.setdefault(key(r), []).append(s)
    return {g: summary(v) for g, v in groups.items()}


def best_aubio(tuning, methods, kinds, metric):
    """aubio's method with the best mean on each kind's tuning recordings."""
    choice = {}
    for kind in kinds:
        means = {m: mean([s[metric] for r, s in tuning[m].items() if r.kind == kind]) for m in methods}
        means = {m: v for m, v in means.items() if not math.isnan(v)}
        if means:
            choice[kind] = max(means, key=means.get)
    return choice


def chosen_scores(held, choice):
    """Each recording scored by the method chosen for its kind."""
    return {r: s for method in set(choice.values()) for r, s in held[method].items() if choice.get(r.kind) == method}


def grouped_table(first, groups, columns, by_group, metric, digits=3, aubio_choice=None, mean_row=False):
    """A row a group (kind or condition) with its recordings' count and each
    column's figure; the column of aubio's chosen methods names the method."""
    rows = []
    for group in groups:
        n_of = max(by_group[n].get(group, {}).get("n", 0) for n in columns)
        if n_of == 0:
            continue
        row = [group, str(n_of)]
        for n in columns:
            value = figure(by_group[n].get(group, {}).get(metric), digits)
            row.append(f"{aubio_choice[group]} {value}" if aubio_choice and n == AUBIO_CHOSEN
                       and group in aubio_choice else value)
        rows.append(row)
    if mean_row:
        rows.append([f"mean over the {first}s", str(sum(int(r[1]) for r in rows))]
                    + [figure(mean(by_group[n].get(g, {}).get(metric, float("nan")) for g in groups), digits)
                       for n in columns])
    header = [first, "n"] + [n if n.startswith(("aubio", "spectral", "harmonic", "the ")) else f"`{n}`"
                             for n in columns]
    return markdown_table(header, rows)


def report(title, names, scored, metrics, kinds, conditions, aubio_choice, aubio_held, seconds, cpu, extra):
    """The tables of one task (onsets or pitch): by kind and by condition
    for the settings and aubio's method chosen for each kind, and every
    figure over all recordings for these and each of aubio's methods."""
    columns = dict((n, scored[n]) for n in names)
    if aubio_choice:
        columns[AUBIO_CHOSEN] = chosen_scores(aubio_held, aubio_choice)
    every = dict(columns, **{f"aubio {m}": s for m, s in aubio_held.items()})
    out = [f"### {title}\n"]
    by_kind = {n: grouped(s, lambda r: r.kind) for n, s in columns.items()}
    by_condition = {n: grouped(s, lambda r: r.condition) for n, s in columns.items()}
    for metric in metrics:
        out.append(f"By kind ({metric_names[metric]}):\n\n"
                   + grouped_table("kind", kinds, columns, by_kind, metric, aubio_choice=aubio_choice, mean_row=True))
        out.append(f"By condition ({metric_names[metric]}):\n\n"
                   + grouped_table("condition", conditions, columns, by_condition, metric, mean_row=True))
    overall = {n: summary(list(s.values())) for n, s in every.items()}
    header = ["setting"] + [metric_names[m] for m in extra] + ["CPU ms a second"]
    rows = [[n] + [figure(overall[n].get(m), 1 if m == "offset_ms" else 3) for m in extra]
            + [figure(1000 * cpu[n] / seconds, 2) if n in cpu else "–"] for n in every]
    out.append("Over every recording (means over the recordings):\n\n" + markdown_table(header, rows))
    if "close_recall" in extra:
        close = sum(s["close"] for s in next(iter(every.values())).values())
        out.append(f"({close} notes start within 100 ms of the one before.)\n")
    if "offset_ms" in extra:
        out.append("Median offset (ms, detection minus truth) by kind:\n\n"
                   + grouped_table("kind", kinds, columns, by_kind, "offset_ms", 1))
    short = [g for g, c in [(k, max(by_kind[n].get(k, {}).get("n", 0) for n in columns)) for k in kinds]
             + [(c, max(by_condition[n].get(c, {}).get("n", 0) for n in columns)) for c in conditions]
             if 0 < c < MINIMUM_RECORDINGS]
    if short:
        out.append(f"Fewer than {MINIMUM_RECORDINGS} recordings behind: {', '.join(short)}\n")
    return "\n".join(out)


AUBIO_CHOSEN = "aubio, best on tuning"
metric_names = {"f50": "F ±50 ms", "p50": "P ±50 ms", "r50": "R ±50 ms", "f25": "F ±25 ms",
                "close_recall": "R, notes <100 ms apart", "offset_ms": "median offset ms",
                "vr": "voicing recall", "vfa": "voicing false alarm", "rpa": "raw pitch", "rca": "raw chroma",
                "oa": "overall accuracy"}


# ---------------------------------------------------------------- the presets' cost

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


def cost_table(extract, half_folder, work, repeats=5):
    """Each preset's CPU time a second of audio against its detector at the
    default sizes, over the half's clean recordings: the two run in turn,
    the least of a few runs each, so that a change in the machine's load
    touches both alike."""
    presets = sorted(name[:-5] for name in os.listdir(os.path.join(root, "extractor", "presets"))
                     if name.endswith(".json"))
    folder = os.path.join(half_folder, "clean")
    scratch = os.path.join(work, "cost")
    os.makedirs(scratch, exist_ok=True)
    seconds = sum(r.seconds for r in recordings(half_folder) if r.condition == "clean")
    rows = []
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
        rows.append([f"`{name}`", figure(1000 * own / seconds, 2), figure(1000 * default / seconds, 2),
                     figure(own / default, 2)])
    return ("Cost over the clean recordings, one at a time, the least of five runs:\n\n"
            + markdown_table(["preset", "CPU ms a second", "its detector at the default sizes", "ratio"], rows))


# ---------------------------------------------------------------- the run

def evaluate(task, settings, aubio_command, aubio_methods, args, extract, halves, problems):
    """Runs and scores the settings on the half reported and aubio's methods on both halves."""
    (name_half, folder, records), (_, tuning_folder, tuning_records) = halves
    work = os.path.join(args.work, name_half)
    scored, cpu = {}, {}
    for name, options, output in settings:
        results = os.path.join(work, "orvanta", name.replace(" ", "_").replace(",", "").replace("/", "_"))
        cpu[name] = run_orvanta(extract, options, folder, results, args.jobs)
        scored[name] = scores_of(task, records, folder, results, output, problems)
    held, tuning = {}, {}
    for method in () if args.no_aubio else aubio_methods:
        results = os.path.join(work, aubio_command, method)
        cpu[f"aubio {method}"] = run_aubio(aubio_command, method, folder, records, results, args.jobs)
        held[method] = scores_of(task, records, folder, results, f"aubio_{method}", problems)
        if tuning_folder == folder:
            tuning[method] = held[method]
        else:
            results = os.path.join(args.work, "tuning", aubio_command, method)
            run_aubio(aubio_command, method, tuning_folder, tuning_records, results, args.jobs)
            tuning[method] = scores_of(task, tuning_records, tuning_folder, results, f"aubio_{method}", problems)
    return scored, cpu, held, tuning


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build", "plain"))
    parser.add_argument("--corpus", default="/tmp/orvanta-music-corpus")
    parser.add_argument("--half", default="heldout", choices=("heldout", "tuning"))
    parser.add_argument("--work", default="/tmp/orvanta-preset-evaluation")
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    parser.add_argument("--setting", action="append", default=[], metavar="NAME=ARGS",
                        help="another onset setting: a name, '=' and orvanta-extract's transform options, "
                             "or a preset's name")
    parser.add_argument("--pitch-setting", action="append", default=[], metavar="NAME=ARGS",
                        help="another pitch setting, given as --setting")
    parser.add_argument("--only-given", action="store_true", help="score only the settings given (and aubio)")
    parser.add_argument("--no-aubio", action="store_true")
    parser.add_argument("--no-pitch", action="store_true")
    parser.add_argument("--markdown", metavar="FILE", help="also write the tables to FILE")
    parser.add_argument("--cost", action="store_true",
                        help="also each preset's cost against its detector at the default sizes (a few minutes)")
    args = parser.parse_args()
    try:
        import mir_eval  # noqa: F401
    except ImportError:
        raise SystemExit("mir_eval is missing: install python3-mir-eval (run this with /usr/bin/python3)")
    extract = os.path.join(os.path.abspath(args.build), "extractor", "orvanta-extract")
    if not os.path.exists(extract):
        raise SystemExit(f"no {extract}: build first, or name the build with --build")
    if not os.path.isdir(args.corpus):
        subprocess.run([sys.executable, os.path.join(root, "tools", "make-music-corpus.py"), args.corpus,
                        "--jobs", str(args.jobs)], check=True)
    if not os.path.exists(os.path.join(args.corpus, "corpus.json")):
        raise SystemExit(f"{args.corpus} holds no corpus.json (the corpus tool writes it last): an unfinished "
                         "corpus or one of an earlier version; remove it, or name another with --corpus")
    with open(os.path.join(args.corpus, "corpus.json")) as f:
        manifest = json.load(f)
    halves = []
    for half in (args.half, "tuning"):
        folder = os.path.join(args.corpus, half)
        halves.append((half, folder, recordings(folder)))
    records = halves[0][2]
    kinds = [k for k in manifest["kinds"] if any(r.kind == k for r in records)]
    conditions = [c for c in manifest["conditions"] if any(r.condition == c for r in records)]
    seconds = sum(r.seconds for r in records)
    problems = []
    text = [f"{len(records)} recordings on the {args.half} half, {seconds / 60:.1f} minutes; "
            f"{len(kinds)} kinds, {len(conditions)} conditions\n"]

    onset_settings = [] if args.only_given else [parse_setting(f"{n}={a}") for n, a in ONSET_SETTINGS]
    onset_settings += [parse_setting(s) for s in args.setting]
    scored, cpu, held, tuning = evaluate("onsets", onset_settings, "aubioonset", AUBIO_ONSETS, args, extract,
                                         halves, problems)
    choice = best_aubio(tuning, list(held), kinds, "f50")
    names = [n for n, _, _ in onset_settings]
    if all(p in scored for p in PRESET_FOR_ATTACK.values()) and OLD_PRESET in scored:
        scored[KINDS_PRESET] = {r: scored[OLD_PRESET if r.condition == "old" else
                                          PRESET_FOR_ATTACK[manifest["kinds"][r.kind]["attack"]]][r] for r in records}
        names.append(KINDS_PRESET)
    text.append(report("Onsets", names, scored, ["f50"], kinds, conditions, choice,
                       held, seconds, cpu, ["f50", "p50", "r50", "f25", "close_recall", "offset_ms"]))
    if not args.no_pitch:
        pitch_settings = [] if args.only_given else [parse_setting(f"{n}={a}") for n, a in PITCH_SETTINGS]
        pitch_settings += [parse_setting(s) for s in args.pitch_setting]
        mono = [k for k in kinds if manifest["kinds"][k]["monophonic"]]
        scored, cpu, held, tuning = evaluate("pitch", pitch_settings, "aubiopitch", AUBIO_PITCH, args, extract,
                                             halves, problems)
        choice = best_aubio(tuning, list(held), mono, "oa")
        pitch_seconds = sum(r.seconds for r in records if os.path.exists(r.truth + ".f0"))
        text.append(report("Pitch (the monophonic kinds)", [n for n, _, _ in pitch_settings], scored, ["oa", "rpa"], mono, conditions, choice, held,
                           seconds, cpu, ["vr", "vfa", "rpa", "rca", "oa"]))
        text.append(f"(Pitch CPU over every recording of the half; {pitch_seconds / 60:.1f} of its minutes are "
                    "monophonic.)\n")
    if args.cost:
        text.append(cost_table(extract, halves[0][1], os.path.join(args.work, args.half)))
    for p in sorted(set(problems)):
        sys.stderr.write(p + "\n")
    output = "\n".join(text)
    print(output)
    if args.markdown:
        with open(args.markdown + ".part", "w") as f:
            f.write(output)
        os.replace(args.markdown + ".part", args.markdown)


if __name__ == "__main__":
    main()
