#!/usr/bin/python3
"""Scores the onset presets and the two onset detectors at their defaults on
the project's evaluation corpus (tools/make-onset-corpus.py), at 44.1 and
96 kHz, with orvanta-evaluate's F-measure at ±50 ms; prints the table the
README shows.

    tools/evaluate-presets.py [BUILD]      (default build/plain)
"""

import os
import shutil
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "plain"))
sys.path.insert(0, os.path.join(build, "python"))

from orvanta.evaluation import evaluate  # noqa: E402

EXTRACT = os.path.join(build, "extractor", "orvanta-extract")
RATES = (44100, 96000)
KINDS = ("plucked", "bowed", "noisy-plucked", "noisy-bowed")
RUNS = [
    ("spectral flux, defaults", ["-t", "ovspectralflux:spectralfluxonsets"], "ovspectralflux_spectralfluxonsets"),
    ("spectral reflux, defaults", ["-t", "ovspectralreflux:spectralrefluxonsets"],
     "ovspectralreflux_spectralrefluxonsets"),
    ("onsets-percussive", ["-T", "onsets-percussive"], "ovspectralflux_spectralfluxonsets"),
    ("onsets-soft-attacks", ["-T", "onsets-soft-attacks"], "ovspectralflux_spectralfluxonsets"),
    ("onsets-old-recordings", ["-T", "onsets-old-recordings"], "ovspectralflux_spectralfluxonsets"),
]


def main():
    work = tempfile.mkdtemp(prefix="orvanta-onset-evaluation-")
    try:
        corpus = os.path.join(work, "corpus")
        subprocess.run([sys.executable, os.path.join(root, "tools", "make-onset-corpus.py"), corpus], check=True)
        header = "".join(f"{kind + ' ' + str(rate // 1000) + 'k':>18}" for kind in KINDS for rate in RATES)
        print(f"F-measure at ±50 ms, 3 recordings of 20 s a kind\n\n{'':26}{header}")
        for name, args, output in RUNS:
            scores = {}
            for rate in RATES:
                results = os.path.join(work, "results", name, str(rate))
                subprocess.run([EXTRACT, "-q", "--formats", "csv", "-o", results] + args
                               + [os.path.join(corpus, str(rate))], check=True)
                scores[rate] = evaluate(os.path.join(corpus, str(rate)), results, output)
            row = "".join(f"{scores[rate][kind].f_measure:18.3f}" for kind in KINDS for rate in RATES)
            print(f"{name:26}{row}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
