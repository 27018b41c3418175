# SPDX-License-Identifier: GPL-2.0-or-later
"""The result files as the research tools read them: JAMS documents that
validate against the JAMS 0.3 structure and give mir_eval the same scores
as the CSV, lab files that mir_eval reads as they are, and HDF5 files whose
values are the CSV's bit for bit."""

import csv
import json
import os
import subprocess

import h5py
import jsonschema
import mir_eval
import numpy as np
import pytest

import orvanta

from test_orvanta import EXTRACT, RATE, notes, write_wav

SCHEMA = json.loads(open(os.path.join(os.path.dirname(__file__), "jams_schema.json")).read())
TRANSFORMS = ["-t", "ovspectralflux", "-p", "delta=0.3", "-t", "ovharmonicspectrum:rawpitch",
              "-t", "ovpowercurve:smoothpower", "-t", "vamp-example-plugins:fixedtempo:tempo",
              "-t", "vamp-example-plugins:percussiononsets:onsets"]
# The notes start every quarter second.
TRUTH = np.arange(0, 4, 0.25)


@pytest.fixture(scope="module")
def results(tmp_path_factory):
    folder = tmp_path_factory.mktemp("formats")
    write_wav(folder / "take.wav", notes(seconds=4.0))
    run = subprocess.run([EXTRACT, "-q", "--formats", "csv,csv-grids,lab,json,jams,h5", "-o", str(folder / "out")]
                         + TRANSFORMS + [str(folder / "take.wav")], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return folder / "out"


def rows(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def test_the_jams_document_is_valid_and_scores_as_the_csv(results):
    document = json.loads((results / "take.jams").read_text())
    jsonschema.validate(document, SCHEMA)
    assert document["file_metadata"]["title"] == "take"
    assert document["file_metadata"]["duration"] == pytest.approx(4.0)
    by_output = {(a["sandbox"]["transform"], a["sandbox"]["output"]): a for a in document["annotations"]}
    assert by_output[("ovspectralflux", "spectralfluxonsets")]["namespace"] == "onset"
    assert by_output[("percussiononsets", "onsets")]["namespace"] == "onset"
    assert by_output[("ovharmonicspectrum", "rawpitch")]["namespace"] == "pitch_contour"
    assert by_output[("ovpowercurve", "smoothpower")]["namespace"] == "vector"
    assert by_output[("fixedtempo", "tempo")]["namespace"] == "segment_open"
    flux = by_output[("ovspectralflux", "spectralfluxonsets")]
    assert flux["annotation_metadata"]["annotator"]["parameters"]["delta"] == pytest.approx(0.3)
    assert flux["annotation_metadata"]["annotator"]["step"] > 0

    for transform, output in [("ovspectralflux", "spectralfluxonsets"), ("percussiononsets", "onsets")]:
        from_jams = np.array([o["time"] for o in by_output[(transform, output)]["data"]])
        from_csv = np.array([float(r[0]) for r in rows(results / f"take_{transform}_{output}.csv")])
        assert len(from_csv) > 0
        np.testing.assert_array_equal(from_jams, from_csv)
        assert mir_eval.onset.f_measure(TRUTH, from_jams) == mir_eval.onset.f_measure(TRUTH, from_csv)

    # The grids are named with the group of the HDF5 file that holds them.
    grids = document["sandbox"]["orvanta"]["grids"]
    assert {(g["transform"], g["output"]) for g in grids} == {("ovspectralflux", "spectrum"),
                                                             ("ovspectralflux", "spectrumderivative")}
    with h5py.File(results / "take.h5") as f:
        for g in grids:
            assert g["file"] == "take.h5" and g["group"] in f


def test_every_lab_file_reads_in_mir_eval(results):
    labs = sorted(p for p in os.listdir(results) if p.endswith(".lab"))
    assert labs == ["take_fixedtempo_tempo.lab", "take_ovspectralflux_spectralfluxonsets.lab",
                    "take_percussiononsets_onsets.lab"]
    for name in labs:
        csv_rows = rows(results / name.replace(".lab", ".csv"))
        if "onsets" in name:
            events = mir_eval.io.load_events(str(results / name))
            np.testing.assert_array_equal(events, [float(r[0]) for r in csv_rows])
        else:
            intervals, labels = mir_eval.io.load_labeled_events(str(results / name))
            starts = [float(r[0]) for r in csv_rows]
            np.testing.assert_array_equal(intervals, starts)
            assert len(labels) == len(csv_rows) and all(labels)


def test_the_hdf5_file_holds_the_csv_values_bit_for_bit(results):
    compared = 0
    with h5py.File(results / "take.h5") as f:
        assert f.attrs["rate"] == 44100
        for transform, group in f.items():
            assert "plugin_version" in group.attrs and group.attrs["step"] > 0
            for output, g in group.items():
                csv_rows = rows(results / f"take_{transform}_{output}.csv")
                times = g["times"][()]
                assert [f"{t:.9f}" for t in times] == [r[0] for r in csv_rows]
                values = g["values"][()]
                assert values.dtype == np.float32
                first = 2 if "durations" in g else 1
                for i, r in enumerate(csv_rows):
                    row = values[i] if values.ndim == 2 else []
                    written = np.array([float(v) for v in r[first:first + len(row)]], dtype=np.float32)
                    np.testing.assert_array_equal(row, written)
                compared += len(csv_rows)
    assert compared > 1000


@pytest.fixture(scope="module")
def grids(tmp_path_factory):
    folder = tmp_path_factory.mktemp("grids")
    write_wav(folder / "take.wav", notes(seconds=2.0))
    run = subprocess.run([EXTRACT, "-q", "--formats", "json,h5", "-o", str(folder / "out"),
                          "-t", "ovspectrogramfftw", "--block", "1024", "-t", "ovpowerspectrum",
                          "-t", "ovpowerscape", "-t", "ovpowercurve:smoothpower", str(folder / "take.wav")],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return folder / "out"


def test_the_hdf5_file_gives_counts_as_integers_and_every_dataset_its_unit(grids):
    document = json.loads(open(grids / "take.json").read())
    units = {(o["plugin"], o["output"]): o["unit"] for o in document["outputs"]}
    with h5py.File(grids / "take.h5") as f:
        for name, value in [("rate", 44100), ("channels", 1), ("frames", 2 * 44100)]:
            assert np.issubdtype(f.attrs[name].dtype, np.integer) and f.attrs[name] == value, name
        assert f["ovspectrogramfftw"].attrs["block"] == 1024
        for transform, group in f.items():
            for name in ["block", "step", "plugin_version"]:
                assert np.issubdtype(group.attrs[name].dtype, np.integer), (transform, name)
            for output, g in group.items():
                assert g["times"].attrs["unit"] == "s"
                # The powerscape's levels are decibels that its unit does not name.
                expected = "dB" if transform == "ovpowerscape" else units[(transform, output)]
                assert g["values"].attrs["unit"] == expected, (transform, output)


def test_grids_of_frequency_bins_name_each_bin_and_its_centre_in_hertz(grids):
    with h5py.File(grids / "take.h5") as f:
        # An FFT of 1024 points: bin k at k · 44100 / 1024 Hz, exact in binary.
        fftw = f["ovspectrogramfftw/magnitude"]
        hz = fftw["bin_frequencies"][()]
        assert len(hz) == fftw["values"].shape[1] > 100
        np.testing.assert_array_equal(hz, np.arange(len(hz)) * (44100 / 1024))
        assert fftw["bin_frequencies"].attrs["unit"] == "Hz"
        assert [n.decode() for n in fftw["bin_names"][()][:3]] == ["0 Hz", "43.06640625 Hz", "86.1328125 Hz"]
        # The power spectrogram names its bins "k:Hz" (2048 points): kept, and
        # each centre at k · 44100 / 2048.
        power = f["ovpowerspectrum/spectrogram"]
        names = [n.decode() for n in power["bin_names"][()]]
        bins = np.array([int(n.split(":")[0]) for n in names])
        np.testing.assert_array_equal(power["bin_frequencies"][()], bins * (44100 / 2048))
        # A grid whose bins are no frequencies has none.
        for output, g in f["ovpowerscape"].items():
            assert "bin_frequencies" not in g, output


def test_read_results_reads_an_output_when_asked_and_a_grid_where_it_is_sliced(grids):
    with h5py.File(grids / "take.h5") as f:
        whole = f["ovspectrogramfftw/magnitude/values"][()]
        curve = f["ovpowercurve/smoothpower/values"][()]
    with orvanta.read_results(grids / "take.h5") as results:
        assert set(results) == {"ovspectrogramfftw", "ovpowerspectrum", "ovpowerscape", "ovpowercurve"}
        assert set(results["ovpowercurve"]) == {"smoothpower"}
        grid = results["ovspectrogramfftw"]["magnitude"]
        assert isinstance(grid.values, h5py.Dataset) and grid.values.dtype == np.float32
        assert grid.values.shape == whole.shape and len(grid) == whole.shape[0]
        np.testing.assert_array_equal(grid.values[5:9, 3:40], whole[5:9, 3:40])
        np.testing.assert_array_equal(np.asarray(grid.values), whole)
        # Values of one per feature are read as arrays at once.
        power = results["ovpowercurve"]["smoothpower"]
        assert isinstance(power.values, np.ndarray)
        np.testing.assert_array_equal(power.values, curve)
        assert results["ovpowercurve"]["smoothpower"] is power  # read once
        with pytest.raises(KeyError):
            results["nosuchtransform"]
    # Closed with its block: a grid no longer reads.
    with pytest.raises(Exception):
        grid.values[0, 0]


def test_a_pitch_track_marks_its_unvoiced_frames_in_jams(tmp_path):
    # A tone from 0.5 to 1.5 s in two seconds of silence: the pitch output has
    # rows for the tone's frames only, and JAMS has every frame, unvoiced
    # where the CSV has none.
    t = np.arange(2 * RATE) / RATE
    write_wav(tmp_path / "tone.wav", (0.3 * np.sin(2 * np.pi * 220 * t) * ((t >= 0.5) & (t < 1.5)))[None, :])
    run = subprocess.run([EXTRACT, "-q", "--formats", "csv,jams", "-o", str(tmp_path / "out"),
                          "-t", "orvanta-tracks:ovpitchtrack:pitch", "-p", "stepsamples=10ms",
                          str(tmp_path / "tone.wav")], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    voiced_rows = [(float(r[0]), float(r[1])) for r in rows(tmp_path / "out" / "tone_ovpitchtrack_pitch.csv")]
    document = json.loads((tmp_path / "out" / "tone.jams").read_text())
    jsonschema.validate(document, SCHEMA)
    (contour,) = [a for a in document["annotations"] if a["namespace"] == "pitch_contour"]
    times = np.array([d["time"] for d in contour["data"]])
    voiced = [(d["time"], d["value"]["frequency"]) for d in contour["data"] if d["value"]["voiced"]]
    assert voiced == pytest.approx(voiced_rows)
    assert all(abs(f - 220) < 2 for _, f in voiced)
    # One entry every 10 ms from the start to the end, the silence unvoiced.
    assert np.allclose(np.diff(times), 0.01, atol=1e-6)
    assert times[0] < 0.01 and times[-1] > 2.0 - 0.015
    silent = [d for d in contour["data"] if d["time"] < 0.45 or d["time"] > 1.55]
    assert silent and not any(d["value"]["voiced"] for d in silent)
    assert all(d["value"]["frequency"] == 0 for d in silent)
