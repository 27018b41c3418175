# SPDX-License-Identifier: GPL-2.0-or-later
"""Onset and pitch outputs scored against ground truth, as researchers score
such detectors: onsets with mir_eval's onset F-measure, pitch as the share
of sounding frames within 50 cents of a sounding note.

Ground truth, beside each recording NAME.wav in a corpus folder, the first
of NAME.onsets, NAME.lab, NAME.txt that exists (for pitch, .lab and .txt
come first): a time in seconds a line, optionally followed by the note's
end and a label, separated by tabs, commas or spaces; '#' starts a comment.
Onsets are the first column (note starts closer than 30 ms in a .lab or .txt
file count as one, as the notes of a chord do); pitch needs the end and a
label that is a MIDI note number (other labels, such as drums, are left out).

Detections: orvanta-extract's CSV files of one output, NAME_PLUGIN_OUTPUT.csv,
in a results folder that mirrors the corpus (as orvanta-extract writes it):
onset times, or frame times and pitches in Hz. A recording without them
counts as a miss (nothing found), with a message naming it.
"""

import csv
import math
import os
import re
import statistics
import sys
from dataclasses import dataclass
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple

import numpy as np

ONSET_TRUTH = (".onsets", ".lab", ".txt")
PITCH_TRUTH = (".lab", ".txt")
CHORD_SPREAD = 0.03          # note starts this close count as one onset
PITCH_FRAME = 0.01           # the truth grid on which pitch is scored
PITCH_TOLERANCE_CENTS = 50


@dataclass
class Score:
    files: int
    f_measure: float      # the mean over files, as are precision and recall
    precision: float
    recall: float
    median_offset: float  # detection minus truth over every matched pair, seconds
    onsets: int
    detections: int


@dataclass
class PitchScore:
    files: int
    accuracy: float       # the mean over files of the share of sounding frames within 50 cents
    frames: int           # sounding frames, over all files


@dataclass
class Recording:
    group: str            # the folder below the corpus, "." at its top
    name: str             # the recording's path below the corpus, without extension
    truth: np.ndarray     # onset times, or note rows (start, end, MIDI note)
    found: np.ndarray     # detections: times, or rows (time, Hz); empty for a miss
    missing: bool = False


class EvaluationProblems(List[str]):
    """Messages about recordings that could not be scored as they are."""


def _rows(path: str) -> List[List[Any]]:
    """The numeric rows of a truth or detection file: columns split at tabs,
    commas or blanks, '#' comments and quotes dropped; labels stay text."""
    rows: List[List[Any]] = []
    with open(path, newline="", encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields: List[Any] = [c.strip().strip('"').strip() for c in re.split(r"[,\t ]+", line)
                                 if c.strip().strip('"')]
            try:
                fields[0] = float(fields[0])
            except (ValueError, IndexError):
                raise ValueError(f"{path}: line {number} does not start with a time: {line!r}") from None
            rows.append(fields)
    return rows


def read_times(path: str) -> np.ndarray:
    """The first column of a file, sorted."""
    return np.array(sorted(row[0] for row in _rows(path)), dtype=float)


def read_onset_truth(path: str) -> np.ndarray:
    times = read_times(path)
    if path.endswith(".onsets") or times.size == 0:
        return times
    kept = [times[0]]
    for t in times[1:]:
        if t - kept[-1] > CHORD_SPREAD:
            kept.append(t)
    return np.array(kept)


def read_notes(path: str) -> np.ndarray:
    """(start, end, MIDI note) rows of the pitched notes of a truth file."""
    notes = []
    for row in _rows(path):
        if len(row) < 3:
            raise ValueError(f"{path}: a note needs a start, an end and a MIDI note number")
        try:
            end, key = float(row[1]), float(row[2])
        except ValueError:
            continue                                    # an unpitched event, such as a drum
        notes.append((row[0], end, key))
    return np.array(notes, dtype=float).reshape(-1, 3)


def read_pitches(path: str) -> np.ndarray:
    """(time, Hz) rows of a pitch output; a frame without a value is 0 Hz."""
    rows = []
    for row in _rows(path):
        try:
            rows.append((row[0], float(row[1])))
        except (ValueError, IndexError):
            rows.append((row[0], 0.0))
    return np.array(sorted(rows), dtype=float).reshape(-1, 2)


def score(pairs: Iterable[Tuple[np.ndarray, np.ndarray]], tolerance: float = 0.05) -> Score:
    """pairs: (truth times, detected times) arrays, a pair per recording."""
    import mir_eval

    f_values: List[float] = []
    p_values: List[float] = []
    r_values: List[float] = []
    offsets: List[float] = []
    onsets = detections = 0
    for truth, found in pairs:
        f, p, r = one_score(truth, found, tolerance)
        f_values.append(f)
        p_values.append(p)
        r_values.append(r)
        if len(truth) and len(found):
            for i, j in mir_eval.util.match_events(truth, found, tolerance):
                offsets.append(found[j] - truth[i])
        onsets += len(truth)
        detections += len(found)

    def mean(v: List[float]) -> float:
        return float(np.mean(v)) if v else 0.0

    return Score(len(f_values), mean(f_values), mean(p_values), mean(r_values),
                 float(statistics.median(offsets)) if offsets else float("nan"), onsets, detections)


def one_score(truth: np.ndarray, found: np.ndarray, tolerance: float) -> Tuple[float, float, float]:
    """F-measure, precision and recall of one recording; nothing found scores 0."""
    import mir_eval

    if len(truth) == 0 and len(found) == 0:
        return 1.0, 1.0, 1.0
    if len(truth) == 0 or len(found) == 0:
        return 0.0, 0.0, 0.0
    f_value, precision, recall = mir_eval.onset.f_measure(truth, found, window=tolerance)
    return f_value, precision, recall


def pitch_accuracy(notes: np.ndarray, pitches: np.ndarray) -> Tuple[float, int]:
    """The share of the frames (every 10 ms) where a note sounds at which the
    latest pitch frame is within 50 cents of one of the sounding notes."""
    if notes.size == 0:
        return float("nan"), 0
    grid = np.arange(0.0, notes[:, 1].max(), PITCH_FRAME)
    sounding = (notes[:, 0][None, :] <= grid[:, None]) & (grid[:, None] < notes[:, 1][None, :])
    frames = sounding.any(axis=1)
    grid, sounding = grid[frames], sounding[frames]
    if grid.size == 0:
        return float("nan"), 0
    if pitches.size == 0:
        return 0.0, int(grid.size)
    latest = np.searchsorted(pitches[:, 0], grid + 1e-9, side="right") - 1
    hz = np.where(latest >= 0, pitches[np.maximum(latest, 0), 1], 0.0)
    with np.errstate(divide="ignore", invalid="ignore"):
        midi = np.where(hz > 0, 69 + 12 * np.log2(np.where(hz > 0, hz, 1) / 440.0), np.nan)
    cents = np.abs(midi[:, None] - notes[:, 2][None, :]) * 100
    right = (np.where(sounding, cents, np.inf) <= PITCH_TOLERANCE_CENTS).any(axis=1)
    return float(right.mean()), int(grid.size)


def _truth_file(folder: str, stem: str, names: Iterable[str], preference: Sequence[str]) -> Optional[str]:
    for extension in preference:
        if stem + extension in names:
            return os.path.join(folder, stem + extension)
    return None


def collect(corpus: str, results: str, output: str, pitch: bool = False,
            problems: Optional[List[str]] = None) -> List[Recording]:
    """Every recording with ground truth below corpus, with its detections.
    Truth that cannot be read leaves the recording out; detections that are
    missing or cannot be read count as nothing found; problems gets a
    message for each."""
    problems = EvaluationProblems() if problems is None else problems
    preference = PITCH_TRUTH if pitch else ONSET_TRUTH
    recordings = []
    for root, folders, names in os.walk(corpus):
        folders.sort()
        present = set(names)
        stems = sorted({os.path.splitext(n)[0] for n in names if os.path.splitext(n)[1] in preference})
        relative = os.path.relpath(root, corpus)
        for stem in stems:
            truth_path = _truth_file(root, stem, present, preference)
            assert truth_path is not None  # stems are those of truth files
            name = os.path.normpath(os.path.join(relative, stem))
            try:
                truth = read_notes(truth_path) if pitch else read_onset_truth(truth_path)
            except (OSError, ValueError, UnicodeError) as error:
                problems.append(f"cannot read the truth of {name}: {error}")
                continue
            detections = os.path.join(results, relative, f"{stem}_{output}.csv")
            missing = False
            try:
                found = read_pitches(detections) if pitch else read_times(detections)
            except FileNotFoundError:
                problems.append(f"no detections for {name}: {detections} is missing; counted as a miss")
                found, missing = np.zeros((0, 2) if pitch else 0), True
            except (OSError, ValueError, UnicodeError) as error:
                problems.append(f"cannot read the detections for {name}: {error}; counted as a miss")
                found, missing = np.zeros((0, 2) if pitch else 0), True
            recordings.append(Recording(relative, name, truth, found, missing))
    if not recordings and not problems:
        raise FileNotFoundError(f"no ground truth ({', '.join(preference)}) below {corpus}")
    return recordings


def _grouped(recordings: Iterable[Recording]) -> Dict[str, List[Recording]]:
    groups: Dict[str, List[Recording]] = {}
    for r in recordings:
        groups.setdefault(r.group, []).append(r)
    return dict(sorted(groups.items()))


def evaluate(corpus: str, results: str, output: str, tolerance: float = 0.05,
             problems: Optional[List[str]] = None) -> Dict[str, Score]:
    """Onset scores per folder of the corpus (its kinds of recording) and overall."""
    recordings = collect(corpus, results, output, False, problems)
    scores = {g: score([(r.truth, r.found) for r in rs], tolerance) for g, rs in _grouped(recordings).items()}
    scores["all"] = score([(r.truth, r.found) for r in recordings], tolerance)
    return scores


def pitch_score(recordings: Iterable[Recording]) -> PitchScore:
    values = [pitch_accuracy(r.truth, r.found) for r in recordings]
    values = [(a, n) for a, n in values if n > 0]
    return PitchScore(len(values), float(np.mean([a for a, _ in values])) if values else float("nan"),
                      sum(n for _, n in values))


def evaluate_pitch(corpus: str, results: str, output: str,
                   problems: Optional[List[str]] = None) -> Dict[str, PitchScore]:
    """Pitch scores per folder of the corpus and overall."""
    recordings = collect(corpus, results, output, True, problems)
    scores = {g: pitch_score(rs) for g, rs in _grouped(recordings).items()}
    scores["all"] = pitch_score(recordings)
    return scores


def write_recording_scores(path: str, recordings: Iterable[Recording], pitch: bool, tolerance: float = 0.05) -> None:
    """A CSV line per recording: its scores, and whether its detections were missing."""
    with open(path, "w", newline="") as f:
        out = csv.writer(f)
        if pitch:
            out.writerow(["recording", "accuracy", "frames", "missing"])
            for r in recordings:
                accuracy, frames = pitch_accuracy(r.truth, r.found)
                out.writerow([r.name, "" if math.isnan(accuracy) else f"{accuracy:.4f}", frames, int(r.missing)])
        else:
            out.writerow(["recording", "f_measure", "precision", "recall", "onsets", "found", "missing"])
            for r in recordings:
                f_value, p, rec = one_score(r.truth, r.found, tolerance)
                out.writerow([r.name, f"{f_value:.4f}", f"{p:.4f}", f"{rec:.4f}", len(r.truth), len(r.found),
                              int(r.missing)])


def main(argv: Optional[Sequence[str]] = None) -> int:
    import argparse

    from . import __version__

    parser = argparse.ArgumentParser(prog="orvanta-evaluate", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus", help="folder of recordings with their ground truth beside each")
    parser.add_argument("results", help="orvanta-extract's output folder for that corpus")
    parser.add_argument("output", help="the output's part of the file names, e.g. ovspectralflux_spectralfluxonsets")
    parser.add_argument("--tolerance", type=float, default=0.05, help="onsets: seconds either side (default 0.05)")
    parser.add_argument("--pitch", action="store_true",
                        help="score a pitch output (Hz a frame) against note events: the share of sounding "
                             "frames within 50 cents of a sounding note")
    parser.add_argument("--per-recording", metavar="CSV", help="also write a CSV line of scores per recording")
    parser.add_argument("--version", action="version", version=f"orvanta-evaluate {__version__}")
    args = parser.parse_args(argv)
    problems = EvaluationProblems()
    try:
        recordings = collect(args.corpus, args.results, args.output, args.pitch, problems)
        if args.per_recording:
            write_recording_scores(args.per_recording, recordings, args.pitch, args.tolerance)
    except (OSError, ValueError) as error:
        sys.stderr.write(f"orvanta-evaluate: {error}\n")
        return 2
    for message in problems:
        sys.stderr.write(f"orvanta-evaluate: {message}\n")
    groups = _grouped(recordings)
    if args.pitch:
        print(f"{'recordings':24} {'files':>5} {'within 50 cents':>15} {'frames':>8}")
        pitch_rows = [(g, pitch_score(rs)) for g, rs in groups.items()] + [("all", pitch_score(recordings))]
        for group, p in pitch_rows:
            print(f"{group:24} {p.files:5d} {p.accuracy:15.3f} {p.frames:8d}")
    else:
        print(f"{'recordings':24} {'files':>5} {'F':>6} {'P':>6} {'R':>6} {'offset ms':>10} {'onsets':>7} {'found':>6}")
        rows = [(g, score([(r.truth, r.found) for r in rs], args.tolerance)) for g, rs in groups.items()]
        rows.append(("all", score([(r.truth, r.found) for r in recordings], args.tolerance)))
        for group, s in rows:
            print(f"{group:24} {s.files:5d} {s.f_measure:6.3f} {s.precision:6.3f} {s.recall:6.3f} "
                  f"{1000 * s.median_offset:10.1f} {s.onsets:7d} {s.detections:6d}")
    return 1 if problems else 0
