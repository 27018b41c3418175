#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Peak memory and CPU of orvanta-extract over one long recording, against
the plugins' own work (orvanta.run over the same file, which decodes it
and runs the same transforms), for -T first-look and -t ovspectrogramfftw,
with CSV results and with the default formats.

  PYTHONPATH=build/plain/python /usr/bin/python3 bench/memory-bench.py \\
      build/plain/extractor/orvanta-extract [--minutes 10,60,180]

The recordings are generated music, written a minute at a time, in a
temporary folder (180 minutes are 950 MB of WAV)."""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100

# What orvanta.run runs for each case: the transforms of the preset, each
# with its block, step and parameters.
FIRST_LOOK = [
    ("ovspectrogramfftw", None, {}, "46ms", "20ms"),
    ("ovpowercurve", ["rawpower", "smoothpower"], {}, None, None),
    ("ovspectralflux", "spectralfluxonsets", {"windowsamples": "45ms", "stepsamples": "10ms"}, None, "10ms"),
    ("ovharmonicspectrum", "rawpitch",
     {"windowsamples": "93ms", "stepsamples": "10ms", "minpitch": 24, "maxpitch": 108}, None, "10ms"),
]
CASES = {
    "-T first-look": (["-T", "first-look"], FIRST_LOOK),
    "-t ovspectrogramfftw": (["-t", "ovspectrogramfftw"], [("ovspectrogramfftw", None, {}, None, None)]),
}


def write_music(path, minutes):
    """Decaying harmonic notes and a little noise, a minute at a time."""
    rng = np.random.RandomState(1)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        for m in range(minutes):
            t = m * 60 + np.arange(60 * RATE) / RATE
            k = np.floor(t / 0.3)
            f = 110 * 2 ** ((k * 5 % 24) / 12)
            tone = sum(np.sin(2 * np.pi * h * f * t) / h for h in range(1, 6))
            x = 0.2 * tone * np.exp(-5 * (t - 0.3 * k)) + 0.005 * rng.randn(t.size)
            w.writeframes(np.clip(np.round(x * 32767), -32768, 32767).astype("<i2").tobytes())


def extractor_run(extractor, args, path, out):
    """(peak resident MiB, CPU seconds) of one orvanta-extract process."""
    process = subprocess.Popen([extractor, "-q", "-j", "1", "--force", "-o", out] + args + [path])
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"orvanta-extract failed ({status})")
    return usage.ru_maxrss / 1024, usage.ru_utime + usage.ru_stime


def plugins_cpu(path, transforms):
    """CPU seconds of orvanta.run over the file for each transform."""
    import orvanta
    before = resource.getrusage(resource.RUSAGE_SELF)
    for plugin, outputs, parameters, block, step in transforms:
        orvanta.run(path, plugin=plugin, outputs=outputs, parameters=parameters, block_size=block, step_size=step)
    after = resource.getrusage(resource.RUSAGE_SELF)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("extractor")
    parser.add_argument("--minutes", default="10,60")
    # The recording is written, and the plugins run, in processes of their
    # own: the extractor's processes are forked from this one, and the peak
    # memory of a fork counts the pages of the process it was forked from.
    parser.add_argument("--plugins-of", help=argparse.SUPPRESS)
    parser.add_argument("--write-minutes", type=int, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.plugins_of:
        print(plugins_cpu(options.extractor, CASES[options.plugins_of][1]))
        return
    if options.write_minutes:
        write_music(options.extractor, options.write_minutes)
        return
    with tempfile.TemporaryDirectory() as work:
        print(f"{'case':24} {'minutes':>7} {'formats':>8} {'peak MiB':>9} {'CPU s':>7} {'plugins s':>9} {'ratio':>6}")
        for minutes in [int(m) for m in options.minutes.split(",")]:
            path = os.path.join(work, f"music-{minutes}.wav")
            subprocess.run([sys.executable, __file__, path, "--write-minutes", str(minutes)], check=True)
            for name, (args, _) in CASES.items():
                plugins = float(subprocess.run([sys.executable, __file__, path, "--plugins-of", name],
                                               capture_output=True, text=True, check=True).stdout)
                for formats in ["csv", "default"]:
                    chosen = ["--formats", "csv"] if formats == "csv" else []
                    peak, cpu = extractor_run(options.extractor, args + chosen, path, os.path.join(work, "out"))
                    print(f"{name:24} {minutes:7d} {formats:>8} {peak:9.1f} {cpu:7.2f} {plugins:9.2f} "
                          f"{cpu / plugins:6.2f}", flush=True)
            os.remove(path)


if __name__ == "__main__":
    main()
