"""orvanta-evaluate on a hand-made case."""

import os
import subprocess

import pytest

from orvanta.evaluation import evaluate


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


def test_the_command_prints_a_table_and_names_what_is_missing(tmp_path):
    command = os.environ["ORVANTA_EVALUATE"]
    write(tmp_path / "c" / "x.onsets", ["1.0"])
    write(tmp_path / "r" / "x_p_o.csv", ["1.010000000"])
    run = subprocess.run([command, str(tmp_path / "c"), str(tmp_path / "r"), "p_o"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines()[1].split()[:5] == [".", "1", "1.000", "1.000", "1.000"]
    missing = subprocess.run([command, str(tmp_path / "c"), str(tmp_path / "r"), "other_output"],
                             capture_output=True, text=True)
    assert missing.returncode == 2 and "no detections for" in missing.stderr
