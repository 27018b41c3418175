# SPDX-License-Identifier: GPL-2.0-or-later
"""A wrong keyword of a batch run is named by that keyword, whether Python
refuses its type or range or the extractor's library refuses its value;
and a run's Report reads as attributes and by name."""

import json
import os
import pickle
import re

import numpy as np
import pytest

import orvanta
from orvanta import Report, batch
from orvanta.distributed import extract as cluster_extract

from test_orvanta import notes, write_wav

# Each case: the keywords beside a valid recording and transform, the
# exception, and its whole message.
EXTRACT_CASES = [
    ({"jobs": 0}, ValueError, "jobs must be a whole number from 1, not 0"),
    ({"jobs": -3}, ValueError, "jobs must be a whole number from 1, not -3"),
    ({"jobs": "2"}, TypeError, "jobs must be a whole number from 1, not '2'"),
    ({"jobs": 2.0}, TypeError, "jobs must be a whole number from 1, not 2.0"),
    ({"jobs": True}, TypeError, "jobs must be a whole number from 1, not True"),
    ({"jobs": 2_000_000}, ValueError, "jobs takes a number of recordings from 1"),
    ({"formats": 5}, TypeError, "formats must be a name such as 'csv', names joined by commas or a list of names, "
                                "not 5"),
    ({"formats": ["csv", 5]}, TypeError, "each of formats must be a str, not 5"),
    ({"formats": ["csv", "nosuch"]}, ValueError, re.compile(r"^formats takes a list of .*; not 'nosuch'$")),
    ({"shard": (2, 2)}, ValueError, "shard must be (index, count) with 0 <= index < count, not (2, 2)"),
    ({"shard": (-1, 2)}, ValueError, "shard must be (index, count) with 0 <= index < count, not (-1, 2)"),
    ({"shard": "0/2"}, TypeError, "shard must be (index, count) with 0 <= index < count, not '0/2'"),
    ({"shard": (0, 2, 1)}, TypeError, "shard must be (index, count) with 0 <= index < count, not (0, 2, 1)"),
    ({"shard": (0.0, 2)}, TypeError, "shard must be (index, count) with 0 <= index < count, not (0.0, 2)"),
    ({"nonfinite": "skip"}, ValueError, "nonfinite takes refuse or zero"),
    ({"nonfinite": 0}, TypeError, "nonfinite must be a str, not 0"),
    ({"out_dir": ""}, ValueError, "out_dir needs a folder"),
    ({"out_dir": 7}, TypeError, "out_dir must be a path (str or os.PathLike), not 7"),
    ({"summary": ""}, ValueError, "summary needs a file"),
    ({"summary": ["a.csv"]}, TypeError, "summary must be a path (str or os.PathLike), not ['a.csv']"),
    ({"force": "yes"}, TypeError, "force must be True or False, not 'yes'"),
    ({"progress": 1}, TypeError, "progress must be True or False, not 1"),
    ({"verbose": None}, TypeError, "verbose must be True or False, not None"),
    ({"inputs": []}, ValueError, "inputs must name at least one file, folder, list file or address"),
    ({"inputs": 3}, TypeError, "inputs must be a path or an address, or a list of them (files, folders, list files, "
                               "http:// or https:// addresses), not 3"),
    ({"inputs": ["a.wav", None]}, TypeError, "each of inputs must be a path (str or os.PathLike), not None"),
    ({"transforms": []}, ValueError, "transforms must name at least one transform"),
    ({"transforms": 3}, TypeError, "transforms must be a transform or a list of them, not 3"),
]

CLUSTER_CASES = [
    ({"workers": 0}, ValueError, "workers must be a whole number from 1, not 0"),
    ({"workers": "4"}, TypeError, "workers must be a whole number from 1, not '4'"),
    ({"timeout": 0}, ValueError, "timeout must be a number of seconds above 0, not 0"),
    ({"timeout": float("nan")}, ValueError, "timeout must be a number of seconds above 0, not nan"),
    ({"timeout": "30"}, TypeError, "timeout must be a number of seconds above 0, not '30'"),
    ({"timeout": 1e6}, ValueError, "timeout takes seconds, such as 30"),
    ({"scheduler": 8786}, TypeError, "scheduler must be a str, not 8786"),
    ({"scheduler": ""}, ValueError, "scheduler needs an address such as tcp://10.0.0.1:8786"),
    ({"shard": (3, 3)}, ValueError, "shard must be (index, count) with 0 <= index < count, not (3, 3)"),
    ({"formats": "png,nosuch"}, ValueError, re.compile(r"^formats takes a list of .*; not 'nosuch'$")),
]


@pytest.fixture
def recording(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    write_wav(tmp_path / "take.wav", notes(seconds=0.5))
    return "take.wav"


def _refused(run, recording, keywords, error, message):
    given = {"inputs": recording, "transforms": "ovpowercurve", "out_dir": "out", **keywords}
    with pytest.raises(error) as raised:
        run(**given)
    if isinstance(message, str):
        assert str(raised.value) == message
    else:
        assert message.match(str(raised.value)), str(raised.value)
    # Refused before anything is written.
    assert not os.path.exists("out")


@pytest.mark.parametrize("keywords, error, message", EXTRACT_CASES, ids=[c[2][:40] if isinstance(c[2], str)
                                                                         else str(c[0]) for c in EXTRACT_CASES])
def test_a_wrong_keyword_of_extract_is_named(recording, keywords, error, message):
    _refused(orvanta.extract, recording, keywords, error, message)


@pytest.mark.parametrize("keywords, error, message", CLUSTER_CASES, ids=[c[2][:40] if isinstance(c[2], str)
                                                                         else str(c[0]) for c in CLUSTER_CASES])
def test_a_wrong_keyword_of_the_cluster_run_is_named(recording, keywords, error, message):
    _refused(cluster_extract, recording, keywords, error, message)


def test_the_keywords_take_numpy_numbers_and_paths(recording, tmp_path):
    reports = orvanta.extract([tmp_path / recording], "ovpowercurve", tmp_path / "out", jobs=np.int64(2),
                              shard=(np.int32(0), 1), force=np.bool_(True), formats=("csv",))
    assert [r.status for r in reports] == ["done"]


def test_a_report_reads_as_attributes_and_by_name():
    report = Report(path="in/take.wav", status="failed", reason="not an audio file", result_folder="in",
                    stem="take", audio_seconds=0.0)
    assert report["status"] == report.status == "failed"
    assert report["reason"] == "not an audio file"
    assert list(report.keys()) == ["path", "status", "reason", "result_folder", "stem", "audio_seconds"]
    assert dict(report) == {"path": "in/take.wav", "status": "failed", "reason": "not an audio file",
                            "result_folder": "in", "stem": "take", "audio_seconds": 0.0}
    assert "stem" in report and "keys" not in report and "messages" not in report
    with pytest.raises(KeyError):
        report["keys"]


def test_a_run_s_reports_read_by_name(recording):
    report = orvanta.extract(recording, "ovpowercurve", "out")[0]
    assert (report["status"], report["stem"], report["path"]) == ("done", "take", report.path)
    assert report["audio_seconds"] == 0.5


def test_a_run_s_statuses_are_the_library_s():
    assert [(s.name, s.text) for s in batch.Status.__members__.values()] == [
        ("DONE", "done"), ("UP_TO_DATE", "up to date"), ("FAILED", "failed"), ("INTERRUPTED", "interrupted"),
        ("NOT_STARTED", "not started")]


def test_a_recording_and_its_report_travel_to_a_worker_and_back_whole(recording):
    run = batch.prepare(batch.arguments(recording, "out", formats="csv"), "cluster", ["ovpowercurve"])
    [taken] = run.recordings()
    assert (taken.path, taken.relative, taken.stem, taken.source) == (recording, "", "take",
                                                                       os.path.abspath(recording))
    sent = pickle.loads(pickle.dumps(taken))
    assert (sent.path, sent.relative, sent.stem, sent.source) == (taken.path, taken.relative, taken.stem, taken.source)
    report = pickle.loads(pickle.dumps(batch.run_task(run.task_description(), sent)))
    assert report.status == batch.Status.DONE, report.reason
    assert (report.path, report.stem, report.audio_seconds) == (recording, "take", 0.5)
    assert report.result_folder == os.path.abspath("out")
    # The report as the package gives it, the status by its text.
    assert dict(batch.reports_of([report])[0]) == {"path": recording, "status": "done", "reason": "",
                                                   "result_folder": os.path.abspath("out"), "stem": "take",
                                                   "audio_seconds": 0.5}


def test_a_worker_is_sent_the_run_s_options_as_their_json(recording):
    run = batch.prepare(batch.arguments(recording, "out", formats="csv", summary="rows.csv"), "cluster",
                        ["ovpowercurve"])
    options = run.options()
    assert (options.run.output_folder, options.run.formats, options.run.summary_path) == (
        os.path.abspath("out"), ["csv"], os.path.abspath("rows.csv"))
    sent = json.loads(run.task_description())
    # A worker writes no summary: it sends its rows back, on one thread.
    assert sent["options"] == {**json.loads(options.run.json()), "summaryPath": "", "summaryRows": True, "jobs": 1}
    assert [t["plugin"] for t in sent["transforms"]] == ["ovpowercurve"]
