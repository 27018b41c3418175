# SPDX-License-Identifier: GPL-2.0-or-later
"""orvanta-evaluate on a hand-made case."""

import os
import subprocess

import pytest

from orvanta.evaluation import evaluate, evaluate_pitch


def write(path, lines):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("".join(f"{line}\n" for line in lines))


def test_scores_are_those_of_matching_within_the_tolerance(tmp_path):
    corpus, results = tmp_path / "corpus", tmp_path / "results"
    write(corpus / "kind" / "a.onsets", ["1.0", "2.0", "3.0"])
    # 1.02 and 3.0 match, 2.2 is 200 ms late, 4.0 matches nothing.
    write(results / "kind" / "a_plug_out.csv", ['1.020000000,"  1.00"', '2.200000000,"  1.00"', "3.000000000", "4.0"])
    write(corpus / "kind" / "b.onsets", ["0.5"])
    write(results / "kind" / "b_plug_out.csv", ["0.460000000"])
    scores = evaluate(corpus, results, "plug_out", tolerance=0.05)
    # a: P = 2/4, R = 2/3, F = 2PR / (P + R) = 4/7; b: all 1.
    assert scores["kind"].files == 2
    assert scores["kind"].precision == pytest.approx((0.5 + 1) / 2)
    assert scores["kind"].recall == pytest.approx((2 / 3 + 1) / 2)
    assert scores["kind"].f_measure == pytest.approx((4 / 7 + 1) / 2)
    # offsets 0.02, 0.0 and -0.04: the median is 0.0
    assert scores["all"].median_offset == pytest.approx(0.0)
    assert (scores["all"].onsets, scores["all"].detections) == (4, 5)
    # A wider tolerance takes 2.2 in too.
    assert evaluate(corpus, results, "plug_out", tolerance=0.25)["kind"].recall == pytest.approx(1.0)


def test_the_command_prints_a_table_and_counts_a_missing_result_as_a_miss(tmp_path):
    command = os.environ["ORVANTA_EVALUATE"]
    write(tmp_path / "c" / "x.onsets", ["1.0"])
    write(tmp_path / "r" / "x_p_o.csv", ["1.010000000"])
    write(tmp_path / "c" / "y.onsets", ["1.0", "2.0"])
    run = subprocess.run([command, str(tmp_path / "c"), str(tmp_path / "r"), "p_o", "--per-recording",
                          str(tmp_path / "scores.csv")], capture_output=True, text=True)
    # y has no results: named, counted as F = 0, and the evaluation goes on.
    assert run.returncode == 1
    assert "no detections for y" in run.stderr and "counted as a miss" in run.stderr
    assert run.stdout.splitlines()[1].split()[:5] == [".", "2", "0.500", "0.500", "0.500"]
    rows = (tmp_path / "scores.csv").read_text().splitlines()
    assert rows == ["recording,f_measure,precision,recall,onsets,found,missing",
                    "x,1.0000,1.0000,1.0000,1,1,0", "y,0.0000,0.0000,0.0000,2,0,1"]


@pytest.mark.parametrize("name, lines", [
    ("a.onsets", ["# note starts", "1.0", "2.0", "3.0"]),
    ("a.lab", ["1.0\t1.5\t60", "1.01\t1.5\t64  # a chord: one onset", "2.0\t2.5\t62", "3.0\t3.5\tdrum:36"]),
    ("a.txt", ["1.0,1.5,C4", "2.0, 2.5, D4", "", "3.0"]),
    ("a.txt", ["1.0 1.5 60", "2.0    2.5", "3.0 3.5 x"]),
])
def test_each_form_of_truth_file_gives_the_same_onsets(tmp_path, name, lines):
    write(tmp_path / "c" / name, lines)
    write(tmp_path / "r" / "a_p_o.csv", ["1.000000000", "2.000000000", "3.000000000"])
    scores = evaluate(tmp_path / "c", tmp_path / "r", "p_o")
    assert (scores["all"].onsets, scores["all"].f_measure) == (3, pytest.approx(1.0))


def test_a_truth_file_that_cannot_be_read_is_named_and_the_others_are_scored(tmp_path):
    command = os.environ["ORVANTA_EVALUATE"]
    write(tmp_path / "c" / "bad.lab", ["start end note", "1.0 2.0 60"])
    write(tmp_path / "c" / "good.onsets", ["1.0"])
    write(tmp_path / "r" / "good_p_o.csv", ["1.0"])
    write(tmp_path / "r" / "bad_p_o.csv", ["1.0"])
    run = subprocess.run([command, str(tmp_path / "c"), str(tmp_path / "r"), "p_o"], capture_output=True, text=True)
    assert run.returncode == 1
    assert "bad.lab: line 1 does not start with a time" in run.stderr
    assert run.stdout.splitlines()[1].split()[:3] == [".", "1", "1.000"]


def test_pitch_is_the_share_of_sounding_frames_near_a_sounding_note(tmp_path):
    # 60 (261.63 Hz) sounds from 0 to 1 s, 64 (329.63 Hz) from 0.5 to 1 s, a drum at 1.5 s.
    write(tmp_path / "c" / "a.lab", ["0.0\t1.0\t60", "0.5\t1.0\t64", "1.5\t1.6\tdrum:38"])
    # Frames every 0.1 s: right until 0.3, 40 cents sharp of 60 at 0.3 (still right),
    # a fifth off from 0.4 to 0.5, then 64 (a note of the chord) to the end.
    frames = [(0.0, 261.63), (0.1, 261.63), (0.2, 261.63), (0.3, 261.63 * 2 ** (40 / 1200)),
              (0.4, 392.0), (0.5, 329.63), (0.6, 329.63), (0.7, 329.63), (0.8, 0.0), (0.9, 329.63)]
    write(tmp_path / "r" / "a_p_pitch.csv", [f"{t:.9f},{hz}" for t, hz in frames])
    scores = evaluate_pitch(tmp_path / "c", tmp_path / "r", "p_pitch")
    # 100 sounding frames of 10 ms; wrong: 0.40 to 0.49 (10) and the unvoiced 0.80 to 0.89 (10).
    assert scores["all"].frames == 100
    assert scores["all"].accuracy == pytest.approx(0.8)
    command = os.environ["ORVANTA_EVALUATE"]
    run = subprocess.run([command, str(tmp_path / "c"), str(tmp_path / "r"), "p_pitch", "--pitch"],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines()[1].split() == [".", "1", "0.800", "100"]
