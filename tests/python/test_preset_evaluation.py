# SPDX-License-Identifier: GPL-2.0-or-later
"""tools/evaluate-presets.py: its scoring on hand-computed cases, the
outputs it reads a setting's results from, aubio's sizes and the choice of
aubio's method on the tuning half."""

import os
import runpy
import types

import pytest

from abilities import require_module

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "evaluate-presets.py")


@pytest.fixture(scope="module")
def tool():
    require_module("mir_eval", "python3-mir-eval")
    return types.SimpleNamespace(**runpy.run_path(TOOL))


def test_onsets_are_matched_within_50_and_25_ms(tool):
    # 1.0-1.02 (20 ms) and 2.07-2.06 (10 ms) and 3.0-3.04 (40 ms) match at 50 ms;
    # 2.0 is 60 ms from 2.06, 2.2 is 130 ms from 2.07, 4.0 is alone.
    s = tool.onset_scores([1.0, 2.0, 2.07, 3.0], [1.02, 2.06, 3.04, 4.0, 2.2])
    assert (s["p50"], s["r50"], s["f50"]) == (pytest.approx(3 / 5), pytest.approx(3 / 4), pytest.approx(2 / 3))
    # at 25 ms only the first two: P = 2/5, R = 2/4, F = 4/9
    assert s["f25"] == pytest.approx(4 / 9)
    # 2.07 is 70 ms after 2.0: a close note, found
    assert (s["close"], s["close_found"]) == (1, 1)
    assert sorted(s["offsets"]) == pytest.approx([-0.01, 0.02, 0.04])


def test_a_summary_means_the_recordings_and_pools_close_notes_and_offsets(tool):
    first = tool.onset_scores([1.0, 2.0, 2.07, 3.0], [1.02, 2.06, 3.04, 4.0, 2.2])
    # 0.58 is 80 ms after 0.5 and missed: P = 1, R = 1/2, F = 2/3
    second = tool.onset_scores([0.5, 0.58], [0.5])
    both = tool.summary([first, second])
    assert both["n"] == 2
    assert both["f50"] == pytest.approx(2 / 3)
    assert both["r50"] == pytest.approx((3 / 4 + 1 / 2) / 2)
    assert both["close_recall"] == pytest.approx(1 / 2)
    # offsets -10, 0, 20, 40 ms: the median 10 ms
    assert both["offset_ms"] == pytest.approx(10.0)


def test_no_detections_score_nothing(tool):
    s = tool.onset_scores([1.0, 1.05], [])
    assert (s["f50"], s["f25"], s["close"], s["close_found"], s["offsets"]) == (0, 0, 1, 0, [])


def test_pitch_is_scored_at_the_truths_frames(tool):
    truth_times = [i / 100 for i in range(10)]
    truth = [0, 0] + [440.0] * 8
    # The output's frames lie 3 ms after the truth's and stop after 0.073 s:
    # 440 Hz in frame 0 (a false alarm), unvoiced in 1 (right), 440 in 2 to 5,
    # an octave up in 6 (the chroma only), 77 cents sharp in 7, nothing for 8 and 9.
    times = [t + 0.003 for t in truth_times[:8]]
    frequencies = [440.0, 0.0, 440.0, 440.0, 440.0, 440.0, 880.0, 440.0 * 2 ** (77 / 1200)]
    s = tool.pitch_scores(truth_times, truth, times, frequencies)
    assert s["vr"] == pytest.approx(6 / 8)
    assert s["vfa"] == pytest.approx(1 / 2)
    assert s["rpa"] == pytest.approx(4 / 8)
    assert s["rca"] == pytest.approx(5 / 8)
    assert s["oa"] == pytest.approx((4 + 1) / 10)


def test_an_output_frame_counts_at_the_nearest_truth_frame_within_half_its_step(tool):
    # frames every 20 ms with 0.06 and 0.08 missing: the truth frames there are
    # 20 ms from the nearest (0.04, 0.10), more than half a step; -5 Hz is unvoiced
    got = tool.on_truth_frames([0.0, 0.02, 0.04, 0.06, 0.08], [0.0, 0.02, 0.04, 0.10], [100, -5, 300, 400])
    assert list(got) == [100, 0, 300, 0, 0]


@pytest.mark.parametrize("options, output", [
    ("-t ovspectralflux:spectralfluxonsets", "ovspectralflux_spectralfluxonsets"),
    ("-t orvanta-tracks:ovtracks:notes -p x=1", "ovtracks_notes"),
    ("-T onsets", "ovonsettimes_onsets"),
    ("-T pitch-wide", "ovpitchtrack_pitch"),          # the first of its outputs
])
def test_a_settings_results_are_read_from_its_first_transforms_output(tool, options, output):
    name, parsed, scored = tool.parse_setting(f"mine={options}")
    assert (name, parsed, scored) == ("mine", options.split(), output)


def test_a_transforms_file_of_another_library_is_read_from_its_first_transform(tool, tmp_path):
    path = tmp_path / "tracks.json"
    path.write_text('{"transforms": [{"plugin": "orvanta-tracks:ovnotetracks", "outputs": ["notes", "pitch"]},'
                    ' {"plugin": "orvanta-plugins:ovspectralflux", "output": "spectralfluxonsets"}]}')
    assert tool.parse_setting(f"tracks=-T {path}") == ("tracks", ["-T", str(path)], "ovnotetracks_notes")


def test_a_preset_alone_is_a_setting_and_a_plugin_without_output_is_refused(tool):
    assert tool.parse_setting("pitch-melody") == ("pitch-melody", ["-T", "pitch-melody"],
                                                  "ovpitchtrack_pitch")
    with pytest.raises(SystemExit, match="names no output"):
        tool.parse_setting("x=-t ovspectralflux")
    with pytest.raises(SystemExit, match="no transform"):
        tool.parse_setting("x=-p delta=1")


@pytest.mark.parametrize("rate, block, hop, expected", [
    (44100, 512, 256, (512, 256)),
    (8000, 512, 256, (128, 64)),          # 92.9 and 46.4 samples: the nearest powers of two
    (192000, 2048, 256, (8192, 1024)),    # 8916 and 1115 samples
])
def test_aubios_sizes_span_the_same_time_at_every_rate(tool, rate, block, hop, expected):
    assert tool.aubio_sizes(rate, block, hop) == expected


def test_aubios_method_for_a_kind_is_chosen_on_the_tuning_half_alone(tool):
    def recording(kind, stem):
        return tool.Recording("clean", kind, stem, stem + ".wav", stem, 44100, 10.0)
    a1, a2, b1 = recording("a", "a-1"), recording("a", "a-3"), recording("b", "b-1")
    tuning = {"hfc": {a1: {"f50": 0.9}, a2: {"f50": 0.7}, b1: {"f50": 0.2}},
              "energy": {a1: {"f50": 0.6}, a2: {"f50": 0.8}, b1: {"f50": 0.5}}}
    choice = tool.best_aubio(tuning, ["hfc", "energy"], ["a", "b"], "f50")
    assert choice == {"a": "hfc", "b": "energy"}        # means 0.8 against 0.7; 0.2 against 0.5
    h1, h2 = recording("a", "a-2"), recording("b", "b-2")
    held = {"hfc": {h1: {"f50": 0.1}, h2: {"f50": 0.9}}, "energy": {h1: {"f50": 0.95}, h2: {"f50": 0.3}}}
    # held out, each kind is scored with its tuning choice, however the others do there
    assert tool.chosen_scores(held, choice) == {h1: {"f50": 0.1}, h2: {"f50": 0.3}}


def test_results_of_another_corpus_or_command_are_not_taken_for_done(tool, tmp_path):
    results = tmp_path / "results"
    (results / "x").mkdir(parents=True)
    (results / "x" / "stale.csv").write_text("1.0\n")
    tool.mark_finished(str(results), {"corpus": "a", "command": ["-T", "onsets"]}, 2.5)
    assert tool.finished(str(results), {"corpus": "a", "command": ["-T", "onsets"]}) == 2.5
    assert tool.finished(str(results), {"corpus": "b", "command": ["-T", "onsets"]}) is None
    assert not results.exists()        # the stale results are gone with it


def test_result_rows_are_read_by_their_time_whatever_their_labels(tool, tmp_path):
    path = tmp_path / "a_p_o.csv"
    path.write_text('1.500000000,"  0.90","a, ""quoted"" label"\n2.000000000,,"x"\n3.25,"C4"\n')
    assert [row[0] for row in tool.read_columns(str(path))] == [1.5, 2.0, 3.25]
    assert tool.read_columns(str(path))[0][1] == 0.9
    truth = tmp_path / "a.f0"
    truth.write_text("0.00\t0.000\n0.01\t440.000\n")
    assert tool.read_columns(str(truth)) == [[0.0, 0.0], [0.01, 440.0]]
