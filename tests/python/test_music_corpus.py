# SPDX-License-Identifier: GPL-2.0-or-later
"""tools/make-music-corpus.py: its truth against the MIDI files it wrote, read
here by a parser of this test's own."""

import os
import struct
import subprocess
import sys
import wave

import numpy as np
import pytest

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "make-music-corpus.py")


def midi_notes(path):
    """(start s, end s, channel, key) of every note of a one-track MIDI file
    with one tempo, from its bytes."""
    data = open(path, "rb").read()
    assert data[:4] == b"MThd"
    _, _, division = struct.unpack(">HHH", data[8:14])
    assert data[14:18] == b"MTrk"
    end_of_track = 22 + struct.unpack(">I", data[18:22])[0]
    at, now, status, tempo = 22, 0, 0, 500000
    sounding, notes = {}, []

    def number():
        nonlocal at
        value = 0
        while True:
            byte = data[at]
            at += 1
            value = (value << 7) | (byte & 0x7F)
            if byte < 0x80:
                return value

    while at < end_of_track:
        now += number()
        if data[at] & 0x80:
            status = data[at]
            at += 1
        if status == 0xFF:
            kind, length = data[at], data[at + 1]
            if kind == 0x51:
                assert now == 0, "one tempo, at the start"
                tempo = int.from_bytes(data[at + 2:at + 5], "big")
            at += 2 + length
            continue
        command, channel = status & 0xF0, status & 0x0F
        size = 1 if command in (0xC0, 0xD0) else 2
        first, second = data[at], data[at + 1] if size == 2 else None
        at += size
        if command == 0x90 and second > 0:
            sounding[(channel, first)] = now
        elif command == 0x80 or (command == 0x90 and second == 0):
            notes.append((sounding.pop((channel, first)), now, channel, first))
    seconds = tempo / 1e6 / division
    return sorted((s * seconds, e * seconds, c, k) for s, e, c, k in notes)


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    out = tmp_path_factory.mktemp("corpus")
    subprocess.run([sys.executable, TOOL, str(out), "--kinds", "piano,drums", "--pieces", "2", "--seconds", "3",
                    "--conditions", "clean,old", "--jobs", "2"], check=True)
    return out


@pytest.mark.parametrize("half, kind, number", [("tuning", "piano", 1), ("heldout", "piano", 2),
                                                ("tuning", "drums", 1), ("heldout", "drums", 2)])
def test_the_truth_is_that_of_the_midi(corpus, half, kind, number):
    folder = corpus / half / "clean" / kind
    notes = midi_notes(folder / f"{kind}-{number}.mid")
    assert len(notes) >= 3
    rows = [line.split("\t") for line in (folder / f"{kind}-{number}.lab").read_text().splitlines()]
    assert len(rows) == len(notes)
    pedalled = kind == "piano" and number % 2 == 0
    for (start, end, channel, key), (s, e, label) in zip(notes, rows):
        assert float(s) == pytest.approx(start, abs=1e-6)
        # the pedal holds a note on past its key's release, never shortens it
        assert float(e) >= end - 1e-6 if pedalled else float(e) == pytest.approx(end, abs=1e-6)
        assert label == (f"drum:{key}" if channel == 9 else str(key))
    starts = sorted({round(n[0], 6) for n in notes})
    distinct = [t for i, t in enumerate(starts) if i == 0 or t - starts[i - 1] > 0.03]
    onsets = [float(x) for x in (folder / f"{kind}-{number}.onsets").read_text().split()]
    assert onsets == pytest.approx(distinct, abs=1e-6)


@pytest.mark.parametrize("condition", ["clean", "old"])
def test_each_recording_sounds_its_notes(corpus, condition):
    folder = corpus / "tuning" / condition / "piano"
    with wave.open(str(folder / "piano-1.wav")) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        audio = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
    assert (rate, channels) == (44100, 1)
    assert audio.size >= 3 * rate
    # Silence (or only noise) before the first note, much more after it.
    first = int(float((folder / "piano-1.onsets").read_text().split()[0]) * rate)
    before = np.sqrt(np.mean(audio[first - rate // 10:first] ** 2))
    after = np.sqrt(np.mean(audio[first:first + rate // 10] ** 2))
    assert after > 3 * before
    # The same truth whatever the condition.
    assert (folder / "piano-1.lab").read_text() == (corpus / "tuning" / "clean" / "piano" / "piano-1.lab").read_text()


def corpus_tool():
    """The tool's functions, read from its file (its name is no module name)."""
    import runpy
    import types
    return types.SimpleNamespace(**runpy.run_path(str(TOOL)))


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_an_old_copy_sounds_like_a_disc_transfer(seed):
    """The old condition's band (about 80 Hz to 6 kHz) and its hiss (30 to
    40 dB below the music), measured from outside: tones at 30 Hz and
    14 kHz, an octave and more beyond the band's edges, are cut by more
    than 20 dB and one at 1 kHz passes; the hiss is white, so its level
    follows from its power between 2.5 and 3.5 kHz, where no tone and no
    hum harmonic lies, in the 50 ms stretches without a click (the median)."""
    from scipy.signal import butter, sosfiltfilt
    rate = 44100
    t = np.arange(10 * rate) / rate
    kept = {}
    for frequency in (30, 1000, 14000):
        tone = np.sin(2 * np.pi * frequency * t)
        aged = corpus_tool().age(tone, rate, np.random.RandomState(seed))
        middle = slice(rate, 9 * rate)
        spectrum = np.abs(np.fft.rfft(aged[middle]))
        at = int(round(frequency * (8 * rate) / rate))
        kept[frequency] = spectrum[at] / np.abs(np.fft.rfft(tone[middle]))[at]
    assert kept[1000] > 0.9
    assert kept[30] < 0.1 and kept[14000] < 0.1

    music = np.sin(2 * np.pi * 1000 * t)
    aged = corpus_tool().age(music, rate, np.random.RandomState(seed))
    level = np.std(aged[rate:9 * rate])   # the tone dominates: the music's level
    hiss_band = sosfiltfilt(butter(6, [2500, 3500], btype="band", fs=rate, output="sos"), aged)
    pieces = hiss_band[rate:9 * rate].reshape(-1, rate // 20)
    in_band = np.median(np.sqrt(np.mean(pieces ** 2, axis=1)))
    hiss = in_band * np.sqrt((rate / 2) / 1000)
    below = 20 * np.log10(level / hiss)
    assert 29 < below < 41, below
