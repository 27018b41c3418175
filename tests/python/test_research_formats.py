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
