# SPDX-License-Identifier: GPL-2.0-or-later
"""The Python module against the command-line extractor, on arrays and files."""

import csv
import math
import os
import subprocess
import threading
import wave

import numpy as np
import pytest

import orvanta

EXTRACT = os.environ["ORVANTA_EXTRACT"]
RATE = 44100


def notes(seconds=2.0, rate=RATE, channels=1):
    """Decaying harmonic notes, a new one every quarter second."""
    t = np.arange(int(seconds * rate)) / rate
    k = np.floor(t / 0.25)
    f = 220 * 2 ** ((k % 7) / 12)
    s = sum(np.sin(2 * np.pi * h * f * t) / h for h in range(1, 5))
    mono = 0.3 * s * np.exp(-8 * (t - k * 0.25))
    return np.stack([mono * (1 - 0.2 * c) for c in range(channels)])


def write_wav(path, samples, rate=RATE):
    """16-bit PCM through the standard library; returns what a reader decodes."""
    pcm = np.clip(np.round(samples.T * 32767), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(samples.shape[0])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
    return (pcm.T / 32768.0).astype(np.float32)


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def extract_cli(args, out):
    run = subprocess.run([EXTRACT, "-o", str(out), "-q"] + args, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run


def assert_same_as_csv(features, rows):
    assert len(features) == len(rows)
    for i, row in enumerate(rows):
        assert f"{features.times[i]:.9f}" == row[0]
        values = features.values[i] if isinstance(features.values, list) else features.values[i, :]
        written = np.array([float(v) for v in row[1:1 + len(values)]], dtype=np.float32)
        np.testing.assert_array_equal(values, written)
        if features.labels[i]:
            assert row[-1] == features.labels[i]


@pytest.mark.parametrize("channels", [1, 2])
def test_run_gives_the_numbers_of_the_command_line(tmp_path, channels):
    path = tmp_path / "in.wav"
    decoded = write_wav(path, notes(channels=channels))
    cases = [("ovspectrogramfftw", "magnitude", {}), ("ovspectralflux", "spectralfluxonsets", {"delta": 0.3}),
             ("ovpowercurve", "smoothpower", {"smoothingfactor": 0.5})]
    args = []
    for plugin, output, parameters in cases:
        args += ["-t", f"{plugin}:{output}"]
        for k, v in parameters.items():
            args += ["-p", f"{k}={v}"]
    # Grids as CSV too, beside the HDF5 file that holds every output.
    extract_cli(args + ["--formats", "csv,csv-grids,h5", str(path)], tmp_path / "out")
    stored = orvanta.read_results(tmp_path / "out" / "in.h5")
    for plugin, output, parameters in cases:
        rows = read_csv(tmp_path / "out" / f"in_{plugin}_{output}.csv")
        assert rows, (plugin, output)
        from_array = orvanta.run(decoded, RATE, plugin, outputs=output, parameters=parameters)[output]
        from_file = orvanta.run(path, plugin=plugin, outputs=[output], parameters=parameters)[output]
        assert_same_as_csv(from_array, rows)
        assert_same_as_csv(from_file, rows)
        read_back = stored[plugin][output]
        np.testing.assert_array_equal(read_back.times, from_file.times)
        np.testing.assert_array_equal(read_back.values, from_file.values)
        assert read_back.values.dtype == np.float32 and read_back.labels == from_file.labels
        assert (read_back.durations is None) == (from_file.durations is None)


def test_float64_and_float32_input_agree():
    audio = notes(channels=2)
    wide = orvanta.run(audio, RATE, "ovspectralreflux")
    narrow = orvanta.run(audio.astype(np.float32), RATE, "ovspectralreflux")
    for name in wide:
        np.testing.assert_array_equal(wide[name].times, narrow[name].times)
        assert wide[name].labels == narrow[name].labels
    np.testing.assert_array_equal(wide["scaledspectralflux"].values, narrow["scaledspectralflux"].values)
    # A sine at bin 20 of a 1024-point FFTW spectrogram peaks in that bin.
    sine = np.sin(2 * np.pi * 20 * np.arange(RATE) / 1024)
    grid = orvanta.run(sine, RATE, "ovspectrogramfftw", block_size=1024, step_size=1024)["magnitude"].values
    assert grid.dtype == np.float32 and grid.ndim == 2
    assert set(np.argmax(grid[1:-1], axis=1)) == {20}


def test_threads_run_plugins_at_once_and_agree_with_one():
    signals = [notes(seconds=1.5) * (0.5 + 0.1 * i) for i in range(6)]
    alone = [orvanta.run(s, RATE, "ovharmonicspectrum", outputs="rawpitch")["rawpitch"].values for s in signals]
    together = [None] * len(signals)

    def work(i):
        together[i] = orvanta.run(signals[i], RATE, "ovharmonicspectrum", outputs="rawpitch")["rawpitch"].values

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(signals))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize("call, error, says", [
    (lambda x: orvanta.run(x, RATE, "ovnosuch"), ValueError, "orvanta-plugins:ovspectralflux"),
    (lambda x: orvanta.run(x, RATE, "ovspectralflux", outputs="nosuch"), ValueError, "spectralfluxonsets"),
    (lambda x: orvanta.run(x, RATE, "ovspectralflux", parameters={"nosuch": 1}), ValueError, "windowsamples"),
    (lambda x: orvanta.run(x, RATE, "ovspectralflux", parameters={"delta": 1000}), ValueError, "0 to 100"),
    (lambda x: orvanta.run(x, RATE, "ovspectralflux", block_size=0), ValueError, "whole number"),
    (lambda x: orvanta.run(x, 100, "ovspectralreflux"), ValueError, "does not run at 100 Hz"),
    (lambda x: orvanta.run(x, RATE, "ovpowerscape", parameters={"windowsize": 0.01, "levels": 10000}), ValueError,
     "would need 13 GiB for an hour of audio; use fewer levels"),
    (lambda x: orvanta.run(x, RATE, "ovpowerspectrum", parameters={"stepsamples": 441}, step_size=512), ValueError,
     "the step size of orvanta-plugins:ovpowerspectrum is given twice"),
    (lambda x: orvanta.run(x, -5, "ovpowercurve"), ValueError, "sample rate"),
    (lambda x: orvanta.run(x.astype(np.int16), RATE, "ovpowercurve"), TypeError, "float32 or float64"),
    (lambda x: orvanta.run(x.reshape(1, 1, -1), RATE, "ovpowercurve"), TypeError, "1-D (mono) or 2-D"),
    (lambda x: orvanta.run(list(x[0]), RATE, "ovpowercurve"), TypeError, "numpy array"),
    (lambda x: orvanta.run("/no/such/file.wav", plugin="ovpowercurve"), OSError, "No such file"),
])
def test_errors_are_exceptions_that_say_what_is_wrong(call, error, says):
    with pytest.raises(error) as raised:
        call(notes(seconds=0.5).astype(np.float32))
    assert says in str(raised.value)


def test_empty_and_nan_input_give_defined_results():
    empty = orvanta.run(np.zeros(0, np.float32), RATE, "ovspectralflux")
    assert all(len(f) == 0 for f in empty.values())
    # Silence then NaN: refused with how many and where, unless the NaN
    # samples are to be read as 0, which makes the whole of it silence.
    audio = np.zeros(4410, np.float32)
    audio[2205:] = np.nan
    with pytest.raises(ValueError, match=r"^2205 non-finite samples, the first at 0\.050 s$"):
        orvanta.run(audio, RATE, "ovpowercurve", outputs="rawpower")
    raw = orvanta.run(audio, RATE, "ovpowercurve", outputs="rawpower", nonfinite="zero")["rawpower"].values[:, 0]
    assert len(raw) == 10
    assert np.all(raw == -120)
    with pytest.raises(ValueError, match="nonfinite must be 'refuse' or 'zero'"):
        orvanta.run(audio, RATE, "ovpowercurve", nonfinite="skip")


def test_extract_writes_what_the_command_line_writes(tmp_path):
    corpus = tmp_path / "corpus"
    (corpus / "live").mkdir(parents=True)
    for i in range(3):
        write_wav(corpus / "live" / f"take{i}.wav", notes(seconds=1.0) * (0.4 + 0.2 * i))
    (corpus / "broken.wav").write_text("not audio")
    transforms = [{"plugin": "ovspectralflux", "output": "spectralfluxonsets", "parameters": {"delta": 0.6}},
                  "ovpowerscape"]
    formats = "csv,png,json,h5"
    reports = orvanta.extract(corpus, transforms, tmp_path / "py", jobs=2, formats=formats)
    assert [(os.path.basename(r.path), r.status) for r in reports] == [
        ("broken.wav", "failed"), ("take0.wav", "done"), ("take1.wav", "done"), ("take2.wav", "done")]
    assert "not an audio file" in reports[0].reason
    cli = subprocess.run([EXTRACT, "-o", str(tmp_path / "cli"), "--formats", formats, "-t",
                          "ovspectralflux:spectralfluxonsets", "-p", "delta=0.6", "-t", "ovpowerscape", str(corpus)],
                         capture_output=True, text=True)
    assert cli.returncode == 1 and "broken.wav" in cli.stderr
    for name in ["take1_ovspectralflux_spectralfluxonsets.csv", "take2.h5",
                 "take0_ovpowerscape_powerscape.png", "take0.json"]:
        assert (tmp_path / "py" / "live" / name).read_bytes() == (tmp_path / "cli" / "live" / name).read_bytes()
    again = orvanta.extract(corpus, transforms, tmp_path / "py", formats=formats)
    assert [r.status for r in again] == ["failed", "up to date", "up to date", "up to date"]
    with pytest.raises(ValueError, match="ovspectralflux"):
        orvanta.extract(corpus, ["ovnosuch"], tmp_path / "py")


def test_ctrl_c_during_a_long_write_raises_keyboard_interrupt_and_leaves_no_part(tmp_path):
    """As the command does: the results being written are abandoned at once
    and the next run redoes the recording."""
    import signal
    import sys
    import time
    write_wav(tmp_path / "long.wav", notes(seconds=120.0, rate=8000), rate=8000)
    out = tmp_path / "out"
    out.mkdir()
    script = ("import sys, orvanta\n"
              "try:\n"
              "    orvanta.extract(sys.argv[1], {'plugin': 'ovspectrogramfftw', 'step': 64}, sys.argv[2],\n"
              "                    formats='h5,json', progress=True)\n"
              "except KeyboardInterrupt:\n"
              "    sys.exit(130)\n")
    child = subprocess.Popen([sys.executable, "-c", script, str(tmp_path / "long.wav"), str(out)],
                             stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and not any(n.startswith(".long") and ".part-" in n for n in os.listdir(out)):
        time.sleep(0.002)
    child.send_signal(signal.SIGINT)
    signalled = time.monotonic()
    try:
        said = child.communicate(timeout=60)[1]
    finally:
        child.kill()
    took = time.monotonic() - signalled
    assert child.returncode == 130, said
    assert took < 2, said
    assert f"interrupted: abandoning the results of {tmp_path / 'long.wav'} being written" in said
    assert sorted(os.listdir(out)) == ["orvanta-corpus.sqlite", "orvanta-extract.log"]
    again = orvanta.extract(tmp_path / "long.wav", {"plugin": "ovspectrogramfftw", "step": 64}, out, formats="h5,json")
    assert [r.status for r in again] == ["done"]


def test_plugins_are_described_readably():
    found = {p.key: p for p in orvanta.plugins()}
    flux = found["orvanta-plugins:ovspectralflux"]
    assert [o.identifier for o in flux.outputs][-1] == "spectralfluxonsets"
    fluxtype = next(p for p in flux.parameters if p.identifier == "fluxtype")
    assert (fluxtype.minimum, fluxtype.maximum, fluxtype.default) == (0, 8, 1)
    assert fluxtype.value_names[8] == "Schwartz Flux"
    text = str(flux)
    assert "spectralfluxonsets" in text and "fluxtype: 0 to 8, default 1" in text and "8 = Schwartz Flux" in text
    assert math.isclose(found["orvanta-plugins:ovpowercurve"].parameters[0].default, 10)
