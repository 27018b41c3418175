# SPDX-License-Identifier: GPL-2.0-or-later
"""The files that the options scripts rely on give, read by the tools that
read them: one CSV of the whole run with its own separator and times in
frames through pandas, lab lines with values through mir_eval's reader."""

import subprocess

import mir_eval
import numpy as np
import pandas as pd
import pytest

from test_orvanta import EXTRACT, notes, write_wav

RATE = 44100


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    folder = tmp_path_factory.mktemp("options")
    for name, seconds in (("b.wav", 2.0), ("a.wav", 3.0)):
        write_wav(folder / name, notes(seconds=seconds))
    return folder


def run(corpus, out, *options):
    # b named before a: the one file keeps the run's order, the summary's.
    result = subprocess.run([EXTRACT, "-q", "-o", str(corpus / out), "-t", "ovpowercurve:smoothpower",
                             "-t", "ovspectralflux:spectralfluxonsets", *options,
                             str(corpus / "b.wav"), str(corpus / "a.wav")], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result


def test_one_file_of_the_run_reads_in_pandas_as_the_files_of_each_recording(corpus):
    options = ["--formats", "csv", "--csv-separator", ";", "--csv-sample-timing", "--csv-fill-ends",
               "--csv-one-file", str(corpus / "all.csv")]
    run(corpus, "out", *options)
    table = pd.read_csv(corpus / "all.csv", sep=";", header=None)
    assert list(table[0].drop_duplicates()) == [str(corpus / "a.wav"), str(corpus / "b.wav")]
    for stem, seconds in (("b", 2.0), ("a", 3.0)):
        mine = table[table[0] == str(corpus / f"{stem}.wav")]
        curve = mine[mine[2] == "smoothpower"]
        alone = pd.read_csv(corpus / "out" / f"{stem}_ovpowercurve_smoothpower.csv", sep=";", header=None)
        assert np.array_equal(curve[[3, 4, 5]].to_numpy(), alone.to_numpy())
        # Frames: whole numbers, the durations filled in up to the end.
        starts, durations = curve[3].to_numpy(), curve[4].to_numpy()
        assert starts.dtype.kind == "i"
        assert np.array_equal(durations[:-1], np.diff(starts))
        assert starts[-1] + durations[-1] == int(seconds * RATE)
    # Up to date the second time: the same rows from the stored files.
    before = (corpus / "all.csv").read_bytes()
    run(corpus, "out", *options)
    assert (corpus / "all.csv").read_bytes() == before


def test_the_run_on_standard_output_is_the_one_file(corpus):
    run(corpus, "out2", "--formats", "csv", "--csv-one-file", str(corpus / "two.csv"))
    shown = run(corpus, "out2", "--formats", "csv", "--csv-stdout")
    assert shown.stdout == (corpus / "two.csv").read_text()


def test_lab_lines_with_values_read_in_mir_eval(corpus):
    run(corpus, "lab", "--formats", "lab", "--lab-values")
    starts, ends, values = mir_eval.io.load_delimited(str(corpus / "lab" / "a_ovpowercurve_smoothpower.lab"),
                                                      [float, float, float], delimiter="\t")
    alone = pd.read_csv(corpus / "lab" / "../out2/a_ovpowercurve_smoothpower.csv", header=None)
    assert np.allclose(starts, alone[0]) and np.array_equal(starts, ends)
    assert np.array_equal(np.array(values, dtype=np.float32), alone[1].to_numpy(dtype=np.float32))
