# SPDX-License-Identifier: GPL-2.0-or-later
"""orvanta-extract, orvanta.extract and orvanta-dask are faces of one run:
for the same options they write the same bytes. The cluster is a real
dask-scheduler with two dask-worker processes on 127.0.0.1, each started in
a working folder of its own, and the client is given relative paths."""

import json
import multiprocessing
import os
import re
import subprocess
import sys
import time

import numpy as np
import pytest

import orvanta
from orvanta.distributed import ClusterError
from orvanta.distributed import extract as cluster_extract

from abilities import missing, require_loopback, require_proc
from local_cluster import running_cluster, stop
from test_distributed import tree
from test_orvanta import EXTRACT, RATE, notes, write_wav

DASK = os.environ["ORVANTA_DASK"]


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    with running_cluster(tmp_path_factory.mktemp("cluster")) as (address, _workers):
        yield address


@pytest.fixture
def corpus(tmp_path, monkeypatch):
    """Three short recordings in tmp_path/in, and tmp_path as the working folder."""
    for i in range(3):
        folder = tmp_path / "in" / ("live" if i else "")
        folder.mkdir(parents=True, exist_ok=True)
        write_wav(folder / f"take{i}.wav", notes(seconds=1.0) * (0.4 + 0.2 * i))
    (tmp_path / "onsets.json").write_text(json.dumps(
        [{"plugin": "ovspectralflux", "output": "spectralfluxonsets", "parameters": {"delta": 0.6}, "step": 512},
         {"plugin": "ovpowercurve", "parameters": {"smoothingfactor": 0.5}}]))
    monkeypatch.chdir(tmp_path)
    return tmp_path


PRESETS = [name.split()[0] for name in
           subprocess.run([EXTRACT, "--list-presets"], capture_output=True, text=True, check=True).stdout.splitlines()]

# Each case: the options as the command line gives them, and as keywords.
CASES = [
    ("a transform with parameters and sizes",
     ["-t", "ovspectralflux:spectralfluxonsets", "-p", "delta=0.6", "--step", "10ms", "--block", "2048"],
     {"transforms": {"plugin": "ovspectralflux", "output": "spectralfluxonsets", "parameters": {"delta": "0.6"},
                     "step": "10ms", "block": 2048}}),
    ("a transforms file", ["-T", "onsets.json"], {"transforms": "onsets.json"}),
    ("two formats", ["-t", "ovspectrogramfftw", "--formats", "csv,png"],
     {"transforms": "ovspectrogramfftw", "formats": ("csv", "png")}),
    ("JSON alone", ["-t", "ovpowercurve", "--formats", "json"], {"transforms": "ovpowercurve", "formats": "json"}),
    ("a summary", ["-t", "ovpowercurve", "-t", "ovspectralreflux", "--summary", "summary.csv"],
     {"transforms": ["ovpowercurve", "ovspectralreflux"], "summary": "summary.csv"}),
    ("a shard", ["-t", "ovpowercurve:smoothpower", "--shard", "1/3"],
     {"transforms": "ovpowercurve:smoothpower", "shard": (1, 3)}),
    ("a shard with a summary", ["-t", "ovpowercurve:smoothpower", "--shard", "0/2", "--summary", "summary.csv"],
     {"transforms": "ovpowercurve:smoothpower", "shard": (0, 2), "summary": "summary.csv"}),
    ("non-finite samples read as 0", ["-t", "ovpowercurve", "--nonfinite", "zero"],
     {"transforms": "ovpowercurve", "nonfinite": "zero"}),
    ("CSV as other Vamp hosts write it, in one file too",
     ["-t", "ovspectralflux", "--formats", "csv", "--csv-separator", ";", "--csv-digits", "6",
      "--csv-sample-timing", "--csv-fill-ends", "--csv-one-file", "rows.csv"],
     {"transforms": "ovspectralflux", "formats": "csv", "csv_separator": ";", "csv_digits": 6,
      "csv_sample_timing": True, "csv_fill_ends": True, "csv_one_file": "rows.csv"}),
    ("end times, lab values, grids as CSV on a linear axis",
     ["-t", "ovspectrogramfftw", "-t", "ovspectralflux:spectralfluxonsets", "--formats", "csv,lab,png,h5",
      "--csv-end-times", "--lab-values", "--csv-grids", "--linear-axis"],
     {"transforms": ["ovspectrogramfftw", "ovspectralflux:spectralfluxonsets"], "formats": ["csv", "lab", "png", "h5"],
      "csv_end_times": True, "lab_values": True, "csv_grids": True, "linear_axis": True}),
    ("normalised, of a least plugin version", ["-t", "ovpowercurve", "--formats", "csv,json", "--normalise",
                                               "--minversion", "2"],
     {"transforms": "ovpowercurve", "formats": "csv,json", "normalise": True, "minversion": 2}),
    ("the summary alone", ["-t", "ovpowercurve", "--summary", "summary.csv", "--summary-only"],
     {"transforms": "ovpowercurve", "summary": "summary.csv", "summary_only": True}),
] + [(f"the preset {p}", ["-T", p], {"transforms": p}) for p in PRESETS]


def _three_ways(corpus, cluster, args, keywords, rerun=None, inputs=("in",)):
    """Runs the options over the inputs through the command, the module and
    the cluster, each into a folder of its own; returns the three folders'
    trees."""
    trees = []
    for front in ("command", "module", "cluster"):
        out = f"out-{front}"
        # The summary, the gathered CSV and the cache of recordings go
        # beside each front end's own results.
        cli = [f"{out}/{a}" if a in ("summary.csv", "rows.csv", "cache") else a for a in args]
        kw = dict(keywords)
        for beside in ("summary", "csv_one_file", "url_cache"):
            if beside in kw:
                kw[beside] = f"{out}/{kw[beside]}"
        for extra in ([[]] if rerun is None else [[], rerun]):
            if front == "command":
                run = subprocess.run([EXTRACT, "-q", "-o", out] + cli + extra + list(inputs), capture_output=True,
                                     text=True)
                assert run.returncode == 0, run.stderr
            elif front == "module":
                reports = orvanta.extract(list(inputs), out_dir=out, force="--force" in extra, **kw)
                assert all(r.status != "failed" for r in reports), reports
            else:
                run = subprocess.run([sys.executable, DASK, "--scheduler", cluster, "-q", "-o", out] + cli + extra
                                     + list(inputs), capture_output=True, text=True)
                assert run.returncode == 0, run.stderr
        trees.append(tree(corpus / out))
    return trees


@pytest.mark.parametrize("name, args, keywords", CASES, ids=[c[0] for c in CASES])
def test_every_front_end_writes_the_same_bytes(corpus, cluster, name, args, keywords):
    command, module, on_cluster = _three_ways(corpus, cluster, args, keywords)
    assert command, "nothing was written"
    assert module == command
    assert on_cluster == command


@pytest.fixture
def served(corpus):
    """The corpus's folder of recordings served by Python's HTTP server on
    127.0.0.1 (a free port), stopped by its pid; yields its address."""
    require_loopback()
    server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                               "--directory", str(corpus / "in")], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        said = server.stdout.readline()
        port = re.search(r" port (\d+) ", said)
        if not port:
            missing(f"Python's HTTP server did not start on 127.0.0.1: {said.strip() or 'it said nothing'}")
        yield f"http://127.0.0.1:{port.group(1)}"
    finally:
        stop([server])


@pytest.mark.parametrize("cached", [False, True], ids=["read as served", "through a cache"])
def test_every_front_end_reads_recordings_by_address_alike(corpus, cluster, served, cached):
    addresses = [f"{served}/take0.wav", f"{served}/live/take2.wav"]
    args, keywords = ["-t", "ovpowercurve", "--formats", "csv,json"], {"transforms": "ovpowercurve",
                                                                        "formats": ["csv", "json"]}
    if cached:
        # The cache is a folder as the client names it: the workers, each
        # in a folder of its own, must fill that one.
        args += ["--url-cache", "cache", "--url-cache-size", "10M"]
        keywords.update(url_cache="cache", url_cache_size=10 << 20)
    command, module, on_cluster = _three_ways(corpus, cluster, args, keywords, inputs=addresses)
    # Named after the address's last part, at the top of the output folder.
    assert {"take0.json", "take2.json", "take2_ovpowercurve_smoothpower.csv"} <= set(command)
    assert len([p for p in command if p.startswith("cache/")]) == (2 if cached else 0)
    assert module == command
    assert on_cluster == command


def test_the_cluster_writes_the_run_s_csv_on_standard_output_as_the_command_does(corpus, cluster):
    args = ["-q", "-t", "ovpowercurve", "--formats", "csv", "--csv-stdout", "in"]
    command = subprocess.run([EXTRACT, "-o", "out-command"] + args, capture_output=True, text=True)
    on_cluster = subprocess.run([sys.executable, DASK, "--scheduler", cluster, "-o", "out-cluster"] + args,
                                capture_output=True, text=True)
    assert command.returncode == 0 and on_cluster.returncode == 0, command.stderr + on_cluster.stderr
    assert on_cluster.stdout == command.stdout
    # Every row of every CSV file written, led by the recording, the
    # transform and the output.
    written = []
    for path, content in tree(corpus / "out-command").items():
        folder, name = os.path.split(path)
        if not name.endswith(".csv"):
            continue
        stem, plugin, output = name[:-len(".csv")].split("_", 2)
        recording = os.path.join("in", folder, stem + ".wav")
        written += [f"{recording},{plugin},{output},{row}" for row in content.decode().splitlines()]
    assert len(written) > 3 * 4
    assert sorted(command.stdout.splitlines()) == sorted(written)


def test_a_local_cluster_without_semaphores_says_why_and_writes_nothing(corpus, monkeypatch):
    require_proc()
    # As on a machine without /dev/shm (a plain chroot): no process can
    # make the semaphores a local cluster's worker processes share.
    def no_semaphore(self, *args, **kwargs):
        raise FileNotFoundError(2, "No such file or directory")
    monkeypatch.setattr(multiprocessing.context.BaseContext, "Lock", no_semaphore)
    with pytest.raises(ClusterError) as refused:
        cluster_extract("in", "ovpowercurve", "never", workers=2)
    assert str(refused.value) == (
        "cannot start a local cluster: Python cannot make the semaphores its worker processes share "
        "([Errno 2] No such file or directory); mount a tmpfs on /dev/shm, or start dask-worker --no-nanny "
        "processes and give --scheduler")
    assert not any(os.scandir("never"))


def test_a_client_without_dask_says_why_and_writes_nothing(corpus, monkeypatch):
    # An import of a module that sys.modules holds as None fails as that
    # of a module that is not installed.
    monkeypatch.setitem(sys.modules, "distributed", None)
    with pytest.raises(ClusterError, match=r"^cannot load Dask's distributed module \(.+\): install "
                                           r"python3-distributed; Dask needs /proc mounted$"):
        cluster_extract("in", "ovpowercurve", "never", scheduler="tcp://127.0.0.1:9", timeout=1)
    assert not any(os.scandir("never"))


@pytest.mark.parametrize("rerun", [[], ["--force"]], ids=["a rerun", "a forced rerun"])
def test_reruns_agree_too(corpus, cluster, rerun):
    command, module, on_cluster = _three_ways(corpus, cluster, ["-t", "ovpowercurve", "--summary", "summary.csv"],
                                              {"transforms": "ovpowercurve", "summary": "summary.csv"}, rerun)
    assert module == command and on_cluster == command


def test_every_front_end_passes_over_annotations_and_refuses_an_input_without_recordings(corpus, cluster, capfd):
    # Truth files beside the audio, and a link back up the corpus.
    (corpus / "in" / "take0.onsets").write_text("0.25\n")
    (corpus / "in" / "live" / "take1.lab").write_text("0.25\t0.5\tC4\n")
    os.symlink("..", corpus / "in" / "live" / "up")
    (corpus / "empty").mkdir()
    args = ["-t", "ovpowercurve", "--formats", "json"]
    command = subprocess.run([EXTRACT, "-o", "out-command"] + args + ["in"], capture_output=True, text=True)
    on_cluster = subprocess.run([sys.executable, DASK, "--scheduler", cluster, "-o", "out-cluster"] + args + ["in"],
                                capture_output=True, text=True)
    capfd.readouterr()
    reports = orvanta.extract("in", "ovpowercurve", "out-module", formats="json", progress=True)
    module_stderr = capfd.readouterr().err
    assert [r.status for r in reports] == ["done"] * 3
    for stderr, status in ((command.stderr, command.returncode), (on_cluster.stderr, on_cluster.returncode),
                           (module_stderr, 0)):
        assert status == 0, stderr
        assert stderr.count("3 done, 0 up to date, 0 failed, passed over 2 files that are not audio; ") == 1, stderr
        assert stderr.count(": warning: in/live/up: a link to a folder that holds it, not followed\n") == 1, stderr
        assert "take0.onsets" not in stderr and "take1.lab" not in stderr
    assert tree(corpus / "out-module") == tree(corpus / "out-command") == tree(corpus / "out-cluster")

    command = subprocess.run([EXTRACT, "-o", "never"] + args + ["empty"], capture_output=True, text=True)
    assert (command.returncode, command.stderr) == (2, "orvanta-extract: no recordings in the folder empty\n")
    on_cluster = subprocess.run([sys.executable, DASK, "--scheduler", cluster, "-o", "never"] + args + ["empty"],
                                capture_output=True, text=True)
    assert (on_cluster.returncode, on_cluster.stderr) == (2, "orvanta-dask: no recordings in the folder empty\n")
    with pytest.raises(ValueError, match="^no recordings in the folder empty$"):
        orvanta.extract("empty", "ovpowercurve", "never")
    assert not os.path.exists("never")


def test_a_cluster_that_cannot_do_the_work_says_why_and_writes_nothing(corpus, tmp_path):
    require_proc()
    require_loopback()
    # No scheduler at all: one line, soon.
    started = time.monotonic()
    run = subprocess.run([sys.executable, DASK, "--scheduler", "tcp://127.0.0.1:9", "--timeout", "2",
                          "-t", "ovpowercurve", "-o", "never", "in"], capture_output=True, text=True)
    assert run.returncode == 2
    assert run.stderr.startswith("orvanta-dask: cannot reach the scheduler at tcp://127.0.0.1:9 within 2 s")
    assert run.stderr.count("\n") == 1 and "Traceback" not in run.stderr
    assert time.monotonic() - started < 20
    with pytest.raises(ClusterError, match="cannot reach the scheduler"):
        cluster_extract("in", "ovpowercurve", "never", scheduler="tcp://127.0.0.1:9", timeout=1)
    assert not any(os.scandir("never"))

    # Workers without the module on their path.
    without = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    without["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if not os.path.exists(os.path.join(p, "orvanta")))
    with running_cluster(tmp_path / "bare", worker_env=without) as (address, _workers):
        run = subprocess.run([sys.executable, DASK, "--scheduler", address, "-t", "ovpowercurve", "-o", "bare-out",
                              "in"], capture_output=True, text=True)
    assert run.returncode == 2, run.stderr
    assert run.stderr.startswith("orvanta-dask: the workers cannot import orvanta")
    assert "install it on every worker or set PYTHONPATH" in run.stderr
    assert not any(os.scandir("bare-out"))


def test_workers_that_cannot_see_the_output_folder(corpus, tmp_path):
    # Workers that cannot see the folder where the client has its corpus
    # and results: another machine without the shared filesystem.
    with running_cluster(tmp_path / "workers", hidden=tmp_path) as (address, _workers):
        run = subprocess.run([sys.executable, DASK, "--scheduler", address, "-t", "ovpowercurve", "-o", "unseen",
                              "in"], capture_output=True, text=True)
    assert run.returncode == 2, run.stderr
    assert run.stderr == f"orvanta-dask: the workers cannot see {tmp_path / 'unseen'}\n"
    assert not any(os.scandir(tmp_path / "unseen"))


def test_an_option_of_one_machine_is_refused_on_a_cluster(corpus):
    run = subprocess.run([sys.executable, DASK, "-j", "4", "-t", "ovpowercurve", "in"], capture_output=True,
                         text=True)
    assert run.returncode == 2
    assert "-j is for one machine" in run.stderr and "--workers" in run.stderr
    for option in ("--scheduler", "--workers", "--timeout"):
        run = subprocess.run([EXTRACT, option, "1", "-t", "ovpowercurve", "in"], capture_output=True, text=True)
        assert run.returncode == 2 and f"unknown option {option}" in run.stderr


def test_frames_by_channels_is_refused_and_channels_by_frames_is_the_file(tmp_path):
    stereo = np.concatenate([notes(seconds=1.0), 0.5 * notes(seconds=1.0)]).astype(np.float32)
    with pytest.raises(ValueError, match=r"shape \(44100, 2\) looks like frames × channels; pass audio.T"):
        orvanta.run(stereo.T, RATE, "ovspectralflux")
    decoded = write_wav(tmp_path / "stereo.wav", stereo)
    from_array = orvanta.run(decoded, RATE, "ovspectralflux", outputs="spectralfluxonsets")["spectralfluxonsets"]
    from_file = orvanta.run(str(tmp_path / "stereo.wav"), plugin="ovspectralflux",
                            outputs="spectralfluxonsets")["spectralfluxonsets"]
    assert len(from_file) >= 3
    np.testing.assert_array_equal(from_array.times, from_file.times)
    np.testing.assert_array_equal(from_array.values, from_file.values)
