#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Benchmark of the corpus database.

1. orvanta-extract over 2000 generated recordings of 5 s (a note every
   quarter second: some 20 onsets each), then the time to load every onset
   into pandas from the database, through orvanta.open_results and through
   plain pandas.read_sql, against reading the 2000 CSV files.
2. A summary, and then segments of 1 s, over the complete tree: made from
   the stored results, against a fresh run.
3. A generated database of 100,000 recordings of 20 onsets each (the
   schema of the run's own database): the same loads.

    PYTHONPATH=build/plain/python /usr/bin/python3 bench/database-bench.py build/plain/extractor/orvanta-extract
"""

import glob
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np
import pandas as pd

import orvanta

RATE = 8000
ONSETS = ("ovspectralflux", "spectralfluxonsets")


def write_wav(path, seed):
    t = np.arange(5 * RATE) / RATE
    k = np.floor(t / 0.25)
    f = (150 + seed % 50) * 2 ** ((k * 5 % 12) / 12)
    tone = sum(np.sin(2 * np.pi * h * f * t) / h for h in range(1, 4))
    pcm = np.round(0.3 * tone * np.exp(-8 * (t - 0.25 * k)) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def timed(what, action, repeats=3):
    best = None
    for _ in range(repeats):
        began = time.perf_counter()
        result = action()
        took = time.perf_counter() - began
        best = took if best is None else min(best, took)
    print(f"  {what:<58} {best:8.2f} s")
    return result


def loads(database, csv_folder=None):
    with orvanta.open_results(database) as results:
        frame = timed("open_results(...).features(onsets)", lambda: results.features(*ONSETS))
    print(f"  {len(frame)} onsets of {frame.recording.nunique()} recordings")
    connection = sqlite3.connect(database)
    timed("pandas.read_sql(recording_id, time)", lambda: pd.read_sql(
        "SELECT recording_id, time FROM features WHERE transform = ? AND output = ?", connection, params=ONSETS))
    if csv_folder:
        files = sorted(glob.glob(os.path.join(csv_folder, "**", "*_spectralfluxonsets.csv"), recursive=True))
        timed(f"pandas.read_csv of {len(files)} files", lambda: pd.concat(
            [pd.read_csv(f, header=None, usecols=[0]) for f in files]), repeats=1)


def run(extract, args):
    began = time.perf_counter()
    done = subprocess.run([extract, "-q", "-j", "6"] + args, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return time.perf_counter() - began


def main():
    extract = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="orvanta-database-bench-")
    try:
        corpus = os.path.join(folder, "corpus")
        for i in range(2000):
            os.makedirs(os.path.join(corpus, f"set{i % 20}"), exist_ok=True)
            write_wav(os.path.join(corpus, f"set{i % 20}", f"take{i:04d}.wav"), i)
        out = os.path.join(folder, "out")
        base = ["-t", "ovspectralflux", "--formats", "csv,h5", "-o", out]
        print(f"2000 recordings of 5 s: the first run {run(extract, base + [corpus]):.1f} s")
        loads(os.path.join(out, "orvanta-corpus.sqlite"), out)

        summary = ["--summary", os.path.join(folder, "summary.csv")]
        print(f"  --summary over the complete tree (stored results): {run(extract, base + summary + [corpus]):6.1f} s")
        segments = summary + ["--segments-every", "1s"]
        print(f"  then --segments-every 1s (stored results):        {run(extract, base + segments + [corpus]):6.1f} s")
        fresh = ["-t", "ovspectralflux", "--formats", "csv,h5", "-o", os.path.join(folder, "fresh")]
        print(f"  the same summary in a fresh run:                  {run(extract, fresh + segments + [corpus]):6.1f} s")

        # 100,000 recordings with the run's own schema, 20 onsets each.
        big = os.path.join(folder, "big.sqlite")
        source = sqlite3.connect(os.path.join(out, "orvanta-corpus.sqlite"))
        schema = [row[0] for row in source.execute("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL")]
        meta = source.execute("SELECT key, value FROM meta").fetchall()
        db = sqlite3.connect(big)
        for statement in schema:
            db.execute(statement)
        db.executemany("INSERT INTO meta VALUES(?, ?)", meta)
        count = 100_000
        db.executemany("INSERT INTO recordings(id, path, folder, stem, rate, channels, frames, duration, status) "
                       "VALUES(?, ?, ?, ?, 8000, 1, 40000, 5.0, 'done')",
                       ((i + 1, f"corpus/set{i % 100}/take{i:06d}.wav", f"set{i % 100}", f"take{i:06d}")
                        for i in range(count)))
        db.executemany("INSERT INTO outputs(recording_id, transform, output, kind, bins, features, stored_in) "
                       "VALUES(?, ?, ?, 'events', 0, 20, 'features')", ((i + 1, *ONSETS) for i in range(count)))
        rng = np.random.RandomState(1)
        db.executemany("INSERT INTO features(recording_id, transform, output, n, time, value_count) "
                       "VALUES(?, ?, ?, ?, ?, 0)",
                       ((i + 1, ONSETS[0], ONSETS[1], n, float(t)) for i in range(count)
                        for n, t in enumerate(np.sort(rng.uniform(0, 5, 20)))))
        db.commit()
        db.close()
        print(f"\n100,000 generated recordings, 20 onsets each ({os.path.getsize(big) / 2**20:.0f} MiB):")
        loads(big)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
