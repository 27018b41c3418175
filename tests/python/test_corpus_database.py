# SPDX-License-Identifier: GPL-2.0-or-later
"""The corpus database through orvanta.open_results: the recordings, one
output of every recording and the summary as DataFrames, with the times and
values of the HDF5 files and the rows of the summary file."""

import sqlite3
import subprocess

import numpy as np
import pandas as pd
import pytest

import orvanta
from test_orvanta import EXTRACT, RATE, notes, write_wav

SECONDS = [1.0, 1.5, 2.0]


@pytest.fixture(scope="module")
def out(tmp_path_factory):
    folder = tmp_path_factory.mktemp("corpus")
    (folder / "in" / "live").mkdir(parents=True, exist_ok=True)
    for i, seconds in enumerate(SECONDS):
        write_wav(folder / "in" / ("live" if i == 2 else ".") / f"take{i}.wav", notes(seconds))
    run = subprocess.run([EXTRACT, "-q", "-t", "ovspectralflux", "-t", "ovpowercurve:smoothpower", "--formats",
                          "csv,h5", "--summary", str(folder / "summary.csv"), "-o", str(folder / "out"),
                          str(folder / "in")], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return folder


def test_the_recordings_are_those_of_the_corpus(out):
    with orvanta.open_results(out / "out") as results:
        recordings = results.recordings()
    assert list(recordings.recording) == ["live/take2", "take0", "take1"]
    assert list(recordings.frames) == [int(s * RATE) for s in (SECONDS[2], SECONDS[0], SECONDS[1])]
    assert list(recordings.rate) == [RATE] * 3
    assert list(recordings.status) == ["done"] * 3


def test_features_and_curves_hold_the_hdf5_files_times_and_values(out):
    results = orvanta.open_results(out / "out")
    onsets = results.features("ovspectralflux", "spectralfluxonsets")
    curve = results.features("ovpowercurve", "smoothpower")
    for name in ["take0", "take1", "live/take2"]:
        stored = orvanta.read_results(out / "out" / f"{name}.h5")
        mine = onsets[onsets.recording == name]
        np.testing.assert_array_equal(mine.time.to_numpy(), stored["ovspectralflux"]["spectralfluxonsets"].times)
        assert list(mine.n) == list(range(len(mine)))
        frames = curve[curve.recording == name]
        h5 = stored["ovpowercurve"]["smoothpower"]
        # A curve's times follow from its start and step to the nanosecond.
        np.testing.assert_allclose(frames.time.to_numpy(), h5.times, rtol=0, atol=1e-9)
        np.testing.assert_array_equal(frames.value.to_numpy(), np.asarray(h5.values, dtype=np.float32).ravel())
    with pytest.raises(ValueError, match="grid"):
        results.features("ovspectralflux", "spectrum")
    with pytest.raises(KeyError, match="ovspectralflux:spectralfluxonsets"):
        results.features("ovspectralflux", "nosuchoutput")
    grids = results.outputs()
    spectrum = grids[(grids.output == "spectrum") & (grids.recording == "live/take2")]
    assert list(spectrum.file) == ["live/take2.h5"] and list(spectrum.hdf5_group) == ["/ovspectralflux/spectrum"]
    results.close()


def test_the_summary_is_the_summary_files(out):
    with orvanta.open_results(out / "out") as results:
        summary = results.summary()
        onsets = results.summary("ovspectralflux", "spectralfluxonsets")
    written = pd.read_csv(out / "summary.csv", keep_default_na=False, na_values=[""], dtype={"column": str},
                          float_precision="round_trip")
    # An output without values has no column: "" in both.
    written["column"] = written["column"].fillna("")
    key = ["recording", "plugin", "output", "column", "start"]
    both = summary.merge(written, on=key, suffixes=("", "_file"))
    assert len(both) == len(written) == len(summary)
    for column in ["count", "mean", "sd", "min", "median", "max", "mode", "sum", "variance"]:
        np.testing.assert_allclose(both[column].astype(float), both[f"{column}_file"].astype(float), rtol=0)
    assert len(onsets) == 3 and set(onsets.output) == {"spectralfluxonsets"}


def test_a_database_of_a_newer_schema_or_none_is_refused(tmp_path):
    with pytest.raises(FileNotFoundError, match="--rebuild-database"):
        orvanta.open_results(tmp_path)
    db = sqlite3.connect(tmp_path / "orvanta-corpus.sqlite")
    db.execute("CREATE TABLE meta(key TEXT, value TEXT)")
    db.execute("INSERT INTO meta VALUES('schema_version', '7')")
    db.commit()
    db.close()
    with pytest.raises(ValueError, match="schema 7"):
        orvanta.open_results(tmp_path)
