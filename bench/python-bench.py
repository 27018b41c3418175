#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Benchmark of the Python module and of the Dask runs.

1. orvanta.run over ten minutes of audio in a numpy array, against the
   same plugin run by orvanta-extract over the same audio in a WAV file.
2. orvanta.distributed.extract on local clusters of 1, 2, 4 and 8 worker
   processes over one corpus: throughput and speed-up, beside the same
   corpus split over as many separate orvanta-extract processes (--shard),
   which shows what the machine itself gives to that many processes.

    PYTHONPATH=build/plain/python /usr/bin/python3 bench/python-bench.py build/plain/extractor/orvanta-extract
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

import orvanta
from orvanta.distributed import extract

RATE = 44100


def music(seconds, seed=1):
    """Decaying harmonic notes and a little noise."""
    rng = np.random.RandomState(seed)
    t = np.arange(int(seconds * RATE)) / RATE
    k = np.floor(t / 0.3)
    f = 110 * 2 ** ((k * 5 % 24) / 12)
    tone = sum(np.sin(2 * np.pi * h * f * t) / h for h in range(1, 6))
    return (0.2 * tone * np.exp(-5 * (t - 0.3 * k)) + 0.005 * rng.randn(t.size)).astype(np.float32)


def write_wav(path, samples):
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())
    return (pcm / 32768.0).astype(np.float32)


def best(f, reps=3):
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def module_against_extractor(extractor, work):
    path = os.path.join(work, "ten-minutes.wav")
    audio = write_wav(path, music(600))
    print("orvanta.run over 600 s of audio against orvanta-extract on the same audio (best of 3):")
    print(f"{'plugin':22} {'run s':>8} {'extract s':>10} {'ratio':>7}")
    for plugin in ("ovspectralflux", "ovspectrogramfftw", "ovharmonicspectrum", "ovpowercurve"):
        python = best(lambda: orvanta.run(audio, RATE, plugin))
        command = [extractor, "-q", "--force", "-j", "1", "--formats", "csv", "-t", plugin,
                   "-o", os.path.join(work, "out"), path]
        native = best(lambda: subprocess.run(command, check=True))
        print(f"{plugin:22} {python:8.2f} {native:10.2f} {python / native:7.2f}")


def shards_in_parallel(extractor, corpus, transforms, out, n):
    """The same corpus as n separate orvanta-extract processes, one shard each."""
    args = [a for t in transforms for a in ("-t", t)]
    runs = [subprocess.Popen([extractor, "-q", "--force", "-j", "1", "--shard", f"{i}/{n}", "-o", out] + args + [corpus])
            for i in range(n)]
    for r in runs:
        r.wait()


def cluster_throughput(extractor, work, sizes):
    from distributed import LocalCluster

    corpus = os.path.join(work, "corpus")
    os.makedirs(corpus)
    for i in range(64):
        write_wav(os.path.join(corpus, f"take{i:02d}.wav"), music(30, seed=i))
    transforms = ["ovspectralflux:spectralfluxonsets", "ovharmonicspectrum:rawpitch", "ovpowercurve:smoothpower"]
    print(f"\norvanta.distributed.extract, 64 recordings of 30 s, 3 transforms, local workers "
          f"(machine: {os.cpu_count()} cores):")
    print(f"{'workers':>8} {'wall s':>8} {'recordings/s':>13} {'speed-up':>9} {'efficiency':>11}"
          f" {'shards s':>9} {'efficiency':>11}")
    one = shards_one = None
    for n in sizes:
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster:
            def run():
                out = os.path.join(work, f"out-{n}")
                shutil.rmtree(out, ignore_errors=True)
                extract(corpus, transforms, out, scheduler=cluster.scheduler_address, quiet=True)
            run()  # the workers load the module and the plugins once
            wall = best(run, reps=2)
        shards = best(lambda: shards_in_parallel(extractor, corpus, transforms, os.path.join(work, "shards"), n), reps=2)
        one = one or wall
        shards_one = shards_one or shards
        print(f"{n:8d} {wall:8.2f} {64 / wall:13.2f} {one / wall:8.2f}x {one / wall / n:11.2f}"
              f" {shards:9.2f} {shards_one / shards / n:11.2f}")


def main():
    extractor = sys.argv[1] if len(sys.argv) > 1 else "build/plain/extractor/orvanta-extract"
    work = tempfile.mkdtemp(prefix="orvanta-python-bench-")
    try:
        module_against_extractor(extractor, work)
        cluster_throughput(extractor, work, [1, 2, 4, 8])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
