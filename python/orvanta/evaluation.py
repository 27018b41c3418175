"""Onset outputs scored against ground truth, as researchers score onset
detectors (mir_eval's onset F-measure).

Ground truth: a file NAME.onsets (one time in seconds a line) beside each
recording NAME.wav in a corpus folder. Detections: orvanta-extract's CSV
files of one onset output, NAME_PLUGIN_OUTPUT.csv, in a results folder that
mirrors the corpus (as orvanta-extract writes it).
"""

import csv
import os
import statistics
import sys
from dataclasses import dataclass
from typing import Dict, List

import numpy as np


@dataclass
class Score:
    files: int
    f_measure: float      # the mean over files, as are precision and recall
    precision: float
    recall: float
    median_offset: float  # detection minus truth over every matched pair, seconds
    onsets: int
    detections: int


def read_times(path):
    with open(path, newline="") as f:
        return np.array(sorted(float(row[0]) for row in csv.reader(f) if row and row[0].strip()), dtype=float)


def score(pairs, tolerance=0.05) -> Score:
    """pairs: (truth times, detected times) arrays, a pair per recording."""
    import mir_eval

    f_values, p_values, r_values, offsets = [], [], [], []
    onsets = detections = 0
    for truth, found in pairs:
        f, p, r = mir_eval.onset.f_measure(truth, found, window=tolerance)
        f_values.append(f)
        p_values.append(p)
        r_values.append(r)
        for i, j in mir_eval.util.match_events(truth, found, tolerance):
            offsets.append(found[j] - truth[i])
        onsets += len(truth)
        detections += len(found)
    mean = lambda v: float(np.mean(v)) if v else 0.0
    return Score(len(f_values), mean(f_values), mean(p_values), mean(r_values),
                 float(statistics.median(offsets)) if offsets else float("nan"), onsets, detections)


def evaluate(corpus, results, output, tolerance=0.05) -> Dict[str, Score]:
    """Scores per folder of the corpus (its kinds of recording) and overall."""
    groups: Dict[str, List] = {}
    for root, _, names in os.walk(corpus):
        for name in sorted(names):
            if not name.endswith(".onsets"):
                continue
            relative = os.path.relpath(root, corpus)
            stem = name[:-len(".onsets")]
            detections = os.path.join(results, relative, f"{stem}_{output}.csv")
            if not os.path.exists(detections):
                raise FileNotFoundError(f"no detections for {os.path.join(relative, stem)}: {detections}")
            pair = (read_times(os.path.join(root, name)), read_times(detections))
            groups.setdefault(relative, []).append(pair)
    if not groups:
        raise FileNotFoundError(f"no .onsets files below {corpus}")
    scores = {group: score(pairs, tolerance) for group, pairs in sorted(groups.items())}
    scores["all"] = score([p for pairs in groups.values() for p in pairs], tolerance)
    return scores


def main(argv=None):
    import argparse

    parser = argparse.ArgumentParser(prog="orvanta-evaluate", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus", help="folder of recordings with NAME.onsets beside each")
    parser.add_argument("results", help="orvanta-extract's output folder for that corpus")
    parser.add_argument("output", help="the onset output's part of the file names, e.g. ovspectralflux_spectralfluxonsets")
    parser.add_argument("--tolerance", type=float, default=0.05, help="seconds either side (default 0.05)")
    args = parser.parse_args(argv)
    try:
        scores = evaluate(args.corpus, args.results, args.output, args.tolerance)
    except (OSError, ValueError) as error:
        sys.stderr.write(f"orvanta-evaluate: {error}\n")
        return 2
    print(f"{'recordings':24} {'files':>5} {'F':>6} {'P':>6} {'R':>6} {'offset ms':>10} {'onsets':>7} {'found':>6}")
    for group, s in scores.items():
        print(f"{group:24} {s.files:5d} {s.f_measure:6.3f} {s.precision:6.3f} {s.recall:6.3f} "
              f"{1000 * s.median_offset:10.1f} {s.onsets:7d} {s.detections:6d}")
    return 0
