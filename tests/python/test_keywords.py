# SPDX-License-Identifier: GPL-2.0-or-later
"""A wrong keyword of a batch run is named by that keyword, whether Python
refuses its type or range or the extractor's library refuses its value;
and a run's Report reads as attributes and by name."""

import json
import os
import pathlib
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


# The keywords of the run options, each refused as it is given to either
# front end: the wrong kind in Python, a value out of range in Python or by
# the extractor's library.
RUN_OPTION_CASES = [
    ({"summary_only": "yes"}, TypeError, "summary_only must be True or False, not 'yes'"),
    ({"summary_only": True}, ValueError, "summary_only needs summary"),
    ({"summary_only": True, "summary": "s.csv", "formats": "csv"}, ValueError,
     "summary_only writes no result files: it takes no formats"),
    ({"minversion": -1}, ValueError, "minversion must be a whole number from 0, not -1"),
    ({"minversion": "2"}, TypeError, "minversion must be a whole number from 0, not '2'"),
    ({"minversion": 2.0}, TypeError, "minversion must be a whole number from 0, not 2.0"),
    ({"minversion": 2**40}, ValueError, "minversion takes a plugin version, such as 2"),
    # The power curve's version is 200607100.
    ({"minversion": 200607101}, ValueError,
     "the plugin orvanta-plugins:ovpowercurve is version 200607100, below minversion 200607101"),
    ({"normalise": 1}, TypeError, "normalise must be True or False, not 1"),
    ({"url_cache": 5}, TypeError, "url_cache must be a path (str or os.PathLike), not 5"),
    ({"url_cache": ""}, ValueError, "url_cache needs a folder"),
    ({"url_cache_size": -1}, ValueError, "url_cache_size must be a number of bytes from 0 or a size such as '500M', "
                                         "not -1"),
    ({"url_cache_size": 1.5}, TypeError, "url_cache_size must be a number of bytes from 0 or a size such as '500M', "
                                         "not 1.5"),
    ({"url_cache_size": True}, TypeError, "url_cache_size must be a number of bytes from 0 or a size such as "
                                          "'500M', not True"),
    ({"url_cache_size": "lots"}, ValueError, "url_cache_size takes a size in bytes, such as 500M or 2G"),
    ({"csv_one_file": 3}, TypeError, "csv_one_file must be a path (str or os.PathLike), not 3"),
    ({"csv_one_file": ""}, ValueError, "csv_one_file needs a file"),
    ({"csv_one_file": "rows.csv", "formats": "json"}, ValueError,
     "csv_one_file gathers the CSV files: it needs the csv format"),
    ({"csv_separator": ";;"}, ValueError, "csv_separator takes one character, such as ';' or a tab"),
    ({"csv_separator": ""}, ValueError, "csv_separator takes one character, such as ';' or a tab"),
    ({"csv_separator": '"'}, ValueError, "csv_separator takes one character, such as ';' or a tab"),
    ({"csv_separator": b";"}, TypeError, "csv_separator must be a str, not b';'"),
    ({"csv_digits": 0}, ValueError, "csv_digits must be a whole number from 1, not 0"),
    ({"csv_digits": 18}, ValueError, "csv_digits takes a number of significant digits from 1 to 17"),
    ({"csv_digits": "6"}, TypeError, "csv_digits must be a whole number from 1, not '6'"),
    ({"csv_sample_timing": "no"}, TypeError, "csv_sample_timing must be True or False, not 'no'"),
    ({"csv_end_times": None}, TypeError, "csv_end_times must be True or False, not None"),
    ({"csv_fill_ends": 0}, TypeError, "csv_fill_ends must be True or False, not 0"),
    ({"lab_values": "True"}, TypeError, "lab_values must be True or False, not 'True'"),
    ({"csv_grids": 1}, TypeError, "csv_grids must be True or False, not 1"),
    ({"linear_axis": None}, TypeError, "linear_axis must be True or False, not None"),
]

FRONT_ENDS = {"extract": orvanta.extract, "cluster": cluster_extract}


@pytest.mark.parametrize("front", FRONT_ENDS)
@pytest.mark.parametrize("keywords, error, message", RUN_OPTION_CASES, ids=[c[2][:48] for c in RUN_OPTION_CASES])
def test_a_wrong_run_option_keyword_is_named(recording, front, keywords, error, message):
    _refused(FRONT_ENDS[front], recording, keywords, error, message)


# Each keyword and the options of orvanta-extract it is, written out.
KEYWORD_OPTIONS = [
    ({"summary_only": True, "summary": "s.csv"}, ["--summary", "s.csv", "--summary-only"]),
    ({"minversion": 2}, ["--minversion", "2"]),
    ({"minversion": np.int64(0)}, ["--minversion", "0"]),
    ({"normalise": True}, ["--normalise"]),
    ({"url_cache": "cache"}, ["--url-cache", "cache"]),
    ({"url_cache": pathlib.Path("a") / "cache"}, ["--url-cache", "a/cache"]),
    ({"url_cache_size": "500M"}, ["--url-cache-size", "500M"]),
    ({"url_cache_size": 1 << 20}, ["--url-cache-size", "1048576"]),
    ({"url_cache_size": np.uint32(0)}, ["--url-cache-size", "0"]),
    ({"csv_grids": True}, ["--csv-grids"]),
    ({"linear_axis": True}, ["--linear-axis"]),
    ({"csv_one_file": "rows.csv"}, ["--csv-one-file", "rows.csv"]),
    ({"csv_separator": ";"}, ["--csv-separator", ";"]),
    ({"csv_separator": "\t"}, ["--csv-separator", "\t"]),
    ({"csv_digits": 6}, ["--csv-digits", "6"]),
    ({"csv_sample_timing": True}, ["--csv-sample-timing"]),
    ({"csv_end_times": np.bool_(True)}, ["--csv-end-times"]),
    ({"csv_fill_ends": True}, ["--csv-fill-ends"]),
    ({"lab_values": True}, ["--lab-values"]),
    ({"summary_only": False, "normalise": False, "csv_grids": False, "linear_axis": False, "csv_sample_timing": False,
      "csv_end_times": False, "csv_fill_ends": False, "lab_values": False, "minversion": None, "url_cache": None,
      "url_cache_size": None, "csv_one_file": None, "csv_separator": None, "csv_digits": None}, []),
]


class _Prepared(Exception):
    """Stops a front end once its options are made."""


@pytest.fixture
def options_of(monkeypatch):
    """The options a front end makes of keywords, less those that every call
    gives: the output folder, --quiet, --nonfinite refuse and the cluster's
    timeout."""
    def stop(args, front, transforms):
        raise _Prepared(args)
    monkeypatch.setattr(batch, "prepare", stop)

    def options(front, inputs, **keywords):
        with pytest.raises(_Prepared) as prepared:
            FRONT_ENDS[front](inputs, "ovpowercurve", "out", **keywords)
        args = prepared.value.args[0]
        if front == "cluster":
            assert args[-2:] == ["--timeout", "30.0"]
            args = args[:-2]
        assert args[:2] == ["-o", "out"]
        args = [a for a in args[2:] if a != "--quiet"]
        at = args.index("--nonfinite")
        assert args[at + 1] == "refuse"
        return args[:at] + args[at + 2:]
    return options


@pytest.mark.parametrize("front", FRONT_ENDS)
@pytest.mark.parametrize("keywords, options", KEYWORD_OPTIONS, ids=[" ".join(o) or "none" for _, o in KEYWORD_OPTIONS])
def test_each_run_option_keyword_is_its_option(options_of, front, keywords, options):
    assert options_of(front, "take.wav", **keywords) == options + ["take.wav"]


@pytest.mark.parametrize("front", FRONT_ENDS)
def test_addresses_are_inputs_as_they_are_given(options_of, front):
    addresses = ["http://127.0.0.1:8000/takes/a.wav", "https://example.org/b%20c.flac?v=2#x", "HTTP://host/c.wav"]
    assert options_of(front, addresses) == addresses
    assert options_of(front, addresses[0]) == addresses[:1]
    # Beside a path, which stays a path as given too.
    assert options_of(front, [pathlib.Path("in") / "d.wav", addresses[1]]) == ["in/d.wav", addresses[1]]


def test_a_worker_is_sent_the_writing_normalise_and_url_cache_options(recording):
    # The options of a run as keywords, and what every worker is sent of
    # them: a relative cache folder made absolute (a worker runs in a
    # folder of its own), 500M as bytes.
    args = batch.arguments(recording, "out", formats="csv,lab,h5", normalise=True, url_cache="cache",
                           url_cache_size="500M", csv_grids=True, linear_axis=True, csv_separator=";", csv_digits=6,
                           csv_sample_timing=True, csv_end_times=True, csv_fill_ends=True, lab_values=True)
    sent = json.loads(batch.prepare(args, "cluster", ["ovpowercurve"]).task_description())["options"]
    assert sent["writing"] == {"csvGrids": True, "linearAxis": True, "csvSeparator": ";", "csvDigits": 6,
                               "csvSampleTiming": True, "csvEndTimes": True, "csvFillEnds": True, "labValues": True}
    assert (sent["normalise"], sent["urlCache"], sent["urlCacheBytes"]) == (True, os.path.abspath("cache"),
                                                                            500 * 1024 * 1024)
    plain = json.loads(batch.prepare(batch.arguments(recording, "out"), "cluster", ["ovpowercurve"])
                       .task_description())["options"]
    assert plain["writing"] == {"csvGrids": False, "linearAxis": False, "csvSeparator": ",", "csvDigits": 0,
                                "csvSampleTiming": False, "csvEndTimes": False, "csvFillEnds": False,
                                "labValues": False}
    assert (plain["normalise"], plain["urlCache"], plain["urlCacheBytes"]) == (False, "", 1 << 30)
