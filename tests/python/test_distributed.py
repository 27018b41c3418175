# SPDX-License-Identifier: GPL-2.0-or-later
"""orvanta.distributed on a real Dask scheduler and two workers on 127.0.0.1,
one of which is killed while the run is under way."""

import os
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

from orvanta.distributed import extract

from abilities import require_local_cluster
from local_cluster import running_cluster
from test_orvanta import EXTRACT, notes, write_wav

TRANSFORMS = ["-t", "ovharmonicspectrum", "-t", "ovspectralflux:spectralfluxonsets", "-t", "ovpitchpower"]


def tree(folder):
    """Every file's bytes by path, but the logs' and the corpus database's,
    which hold times."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            if not name.startswith(("orvanta-extract.log", "orvanta-corpus")):
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, folder)] = f.read()
    return files


@pytest.fixture
def cluster(tmp_path):
    """A scheduler and two workers, each its own process, stopped by pid."""
    with running_cluster(tmp_path / "processes") as (address, workers):
        yield address, workers


def test_a_lost_worker_loses_no_result(tmp_path, cluster):
    address, workers = cluster
    corpus = tmp_path / "corpus"
    corpus.mkdir()
    for i in range(15):
        write_wav(corpus / f"take{i:02d}.wav", notes(seconds=3.0) * (0.3 + 0.04 * i))
    (corpus / "corrupt.wav").write_bytes(b"RIFF\x00\x00\x00\x00WAVEjunk" * 10)

    single = subprocess.run([EXTRACT, "-q", "-o", str(tmp_path / "single")] + TRANSFORMS + [str(corpus)],
                            capture_output=True, text=True)
    assert single.returncode == 1 and "corrupt.wav" in single.stderr

    transforms = [{"plugin": TRANSFORMS[i + 1]} for i in range(0, len(TRANSFORMS), 2)]
    out = tmp_path / "cluster"
    result = {}

    def run():
        result["reports"] = extract(corpus, transforms, out, scheduler=address, quiet=True)

    runner = threading.Thread(target=run)
    runner.start()
    # Kill a worker once the run is under way.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        done = [n for n in os.listdir(out)] if out.exists() else []
        if sum(n.endswith(".done") for n in done) >= 2:
            break
        time.sleep(0.01)
    os.kill(workers[0].pid, signal.SIGKILL)
    workers[0].wait()
    runner.join(timeout=300)
    assert not runner.is_alive(), "the run did not finish"

    reports = result["reports"]
    statuses = {os.path.basename(r.path): r.status for r in reports}
    assert statuses.pop("corrupt.wav") == "failed"
    # A task whose worker died after writing but before reporting runs again
    # and finds its results current.
    assert set(statuses.values()) <= {"done", "up to date"} and len(statuses) == 15
    # One complete result each, byte for byte those of one machine; the
    # lost worker's unfinished files are gone with its task's second run.
    assert tree(out) == tree(tmp_path / "single")


def test_the_command_on_a_local_cluster(tmp_path):
    require_local_cluster()
    command = os.environ["ORVANTA_DASK"]
    for i in range(3):
        write_wav(_folder(tmp_path / "in") / f"n{i}.wav",
                  notes(seconds=1.0) * (0.5 + 0.1 * i))
    args = ["-t", "ovspectralreflux", "-t", "ovpowercurve:smoothpower", "-p", "smoothingfactor=0.5"]
    run = subprocess.run([command, "--workers", "2", "-o", str(tmp_path / "dask"), "--summary",
                          str(tmp_path / "dask.csv")] + args + [str(tmp_path / "in")], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert "3 done, 0 up to date, 0 failed" in run.stderr
    single = subprocess.run([EXTRACT, "-q", "-o", str(tmp_path / "single"), "--summary", str(tmp_path / "single.csv")]
                            + args + [str(tmp_path / "in")], capture_output=True, text=True)
    assert single.returncode == 0, single.stderr
    assert tree(tmp_path / "dask") == tree(tmp_path / "single")
    assert (tmp_path / "dask.csv").read_bytes() == (tmp_path / "single.csv").read_bytes()

    bad = subprocess.run([command, "-t", "ovnosuch", "-o", str(tmp_path / "never"), str(tmp_path / "in")],
                         capture_output=True, text=True)
    assert bad.returncode == 2 and "orvanta-plugins:ovspectralflux" in bad.stderr
    assert not (tmp_path / "never").exists()


def _folder(path):
    path.mkdir(parents=True, exist_ok=True)
    return path
