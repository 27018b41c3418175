# SPDX-License-Identifier: GPL-2.0-or-later
"""tools/make-music-corpus.py: its truth against the MIDI files it wrote, read
here by a parser of this test's own, and the pieces of its conditions and
truth measured from outside."""

import json
import os
import struct
import subprocess
import sys
import wave

import numpy as np
import pytest

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "make-music-corpus.py")


def midi_notes(path, programs=None):
    """(start s, end s, channel, key) of every note of a one-track MIDI file
    with one tempo, from its bytes; each channel's program into programs."""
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
        if command == 0xC0 and programs is not None:
            programs[channel] = first
        if command == 0x90 and second > 0:
            sounding[(channel, first)] = now
        elif command == 0x80 or (command == 0x90 and second == 0):
            notes.append((sounding.pop((channel, first)), now, channel, first))
    seconds = tempo / 1e6 / division
    return sorted((s * seconds, e * seconds, c, k) for s, e, c, k in notes)


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    out = tmp_path_factory.mktemp("corpus")
    subprocess.run([sys.executable, TOOL, str(out), "--kinds", "piano,drums,clarinet", "--pieces", "2",
                    "--seconds", "3", "--conditions", "clean,old", "--all-conditions", "--jobs", "2"], check=True)
    return out


@pytest.mark.parametrize("half, kind, number", [("tuning", "piano", 1), ("heldout", "piano", 2),
                                                ("tuning", "drums", 1), ("heldout", "drums", 2)])
def test_the_truth_is_that_of_the_midi_at_each_sounds_start(corpus, half, kind, number):
    """Each note starts and ends its measured delay after its note-on and off."""
    folder = corpus / half / "clean" / kind
    programs = {}
    notes = midi_notes(folder / f"{kind}-{number}.mid", programs)
    assert len(notes) >= 3
    recordings = json.loads((corpus / "corpus.json").read_text())["recordings"]
    font = next(r["font"] for r in recordings if r["recording"] == f"{half}/clean/{kind}/{kind}-{number}")
    delays = json.loads((corpus / "onset-delays.json").read_text())

    def delay(channel, key):
        return delays[f"{font}|drum:{key}" if channel == 9 else f"{font}|program:{programs[channel]}"]
    assert all(0 <= delay(c, k) < 0.1 for _, _, c, k in notes)
    # in the order the truth is written: by start, then by label
    notes = sorted((round(s + delay(c, k), 6), f"drum:{k}" if c == 9 else str(k), e + delay(c, k), c)
                   for s, e, c, k in notes)
    rows = [line.split("\t") for line in (folder / f"{kind}-{number}.lab").read_text().splitlines()]
    rows = sorted((round(float(s), 6), label, float(e)) for s, e, label in rows)
    assert len(rows) == len(notes)
    pedalled = kind == "piano" and number % 2 == 0
    for (start, name, end, channel), (s, label, e) in zip(notes, rows):
        assert (s, label) == (pytest.approx(start, abs=1e-6), name)
        # the pedal holds a note on past its key's release, never shortens it
        assert e >= end - 1e-6 if pedalled else e == pytest.approx(end, abs=1e-6)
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


def test_a_monophonic_kinds_pitch_truth_is_its_notes_every_10_ms(corpus):
    folder = corpus / "heldout" / "clean" / "clarinet"
    notes = [line.split("\t") for line in (folder / "clarinet-2.lab").read_text().splitlines()]
    frames = np.array([[float(x) for x in line.split()] for line in (folder / "clarinet-2.f0").read_text().splitlines()])
    assert np.allclose(np.diff(frames[:, 0]), 0.01)
    for t, f in frames:
        sounding = [(float(s), int(k)) for s, e, k in notes if float(s) <= t < float(e)]
        expected = 440 * 2 ** ((max(sounding)[1] - 69) / 12) if sounding else 0.0
        assert f == pytest.approx(expected, abs=1e-3)
    assert not (corpus / "heldout" / "clean" / "piano" / "piano-2.f0").exists()


@pytest.mark.parametrize("audio, threshold_db, expected", [
    # silence, then a ramp from 0 to 1 over 1000 samples: -30 dB (0.0316) is reached at 32 samples in
    (np.r_[np.zeros(1000), np.arange(1000) / 1000, np.ones(500)], -30, 1032),
    # -20 dB (0.1) at 100 samples in, and a negative peak counts by its size
    (np.r_[np.zeros(1000), -np.arange(1000) / 1000, -np.ones(500)], -20, 1100),
    # noise 40 dB below the peak before the sound does not start it
    (np.r_[1e-2 * np.sin(np.arange(700)), np.zeros(300), np.arange(1000) / 1000], -30, 1032),
    (np.zeros(2000), -30, None),
])
def test_a_sound_starts_at_its_first_sample_within_the_threshold_of_its_peak(audio, threshold_db, expected):
    assert corpus_tool().sound_start(audio, threshold_db) == expected


@pytest.mark.parametrize("noise", ["pink", "street"])
@pytest.mark.parametrize("snr", [10.0, 20.0])
def test_noise_is_mixed_at_the_signal_to_noise_ratio_asked(noise, snr):
    tool = corpus_tool()
    rng = np.random.RandomState(5)
    rate = 44100
    music = np.sin(2 * np.pi * 440 * np.arange(3 * rate) / rate) * np.linspace(0, 1, 3 * rate)
    made = tool.pink_noise(music.size, rng) if noise == "pink" else tool.street_noise(music.size, rate, rng)
    mixed = tool.mix_at_snr(music, made, snr)
    measured = 10 * np.log10(np.mean(music ** 2) / np.mean((mixed - music) ** 2))
    assert measured == pytest.approx(snr, abs=1e-9)


def test_pink_noise_has_equal_power_in_each_octave():
    noise = corpus_tool().pink_noise(2 ** 20, np.random.RandomState(3))
    power = np.abs(np.fft.rfft(noise)) ** 2
    frequencies = np.fft.rfftfreq(noise.size, 1 / 44100)
    octaves = [power[(frequencies >= f) & (frequencies < 2 * f)].sum() for f in (100, 400, 1600, 6400)]
    assert 10 * np.log10(max(octaves) / min(octaves)) < 0.5


@pytest.mark.parametrize("condition", ["opus-24", "aac-24", "mp3-24"])
def test_a_codec_round_trip_keeps_the_audio_in_place(tmp_path, condition):
    """Clicks 0.4 s apart come back at the same samples and the length is kept."""
    import shutil
    if shutil.which("ffmpeg") is None:
        pytest.fail("ffmpeg not on PATH: apt-get install ffmpeg", pytrace=False)
    tool = corpus_tool()
    rate = 44100
    audio = np.zeros(2 * rate)
    for at in (0.3, 0.7, 1.1, 1.5):
        i = int(at * rate)
        audio[i:i + 400] = np.sin(2 * np.pi * 2000 * np.arange(400) / rate) * np.hanning(400)
    tool.write_wav(str(tmp_path / "in.wav"), audio, rate)
    tool.codec_round_trip(str(tmp_path / "in.wav"), str(tmp_path / "out.wav"), condition, audio.size)
    back, back_rate = tool.read_wav(str(tmp_path / "out.wav"))
    assert (back_rate, back.size) == (rate, audio.size)
    size = 2 * audio.size
    correlation = np.fft.irfft(np.fft.rfft(back, size) * np.conj(np.fft.rfft(audio, size)), size)
    lags = np.r_[0:1000, -1000:0]
    assert abs(lags[int(np.argmax(np.r_[correlation[:1000], correlation[-1000:]]))]) <= 2


def test_the_sung_vowels_pitch_is_its_truth():
    """The synthesised vowel's period (by autocorrelation over 30 ms)
    within 3 % of the pitch truth wherever a note has sounded 100 ms."""
    tool = corpus_tool()
    piece = tool.compose("vowel", 2, 6.0)
    rate = 44100
    audio = tool.sing(piece, 6.0, rate, np.random.RandomState(2))
    times, f0 = tool.pitch_truth(tool.truth_notes(piece), 6.0, contour=tool.vowel_contour(piece))
    checked = 0
    for start, end, label in tool.truth_notes(piece):
        for t in np.arange(start + 0.1, end - 0.05, 0.1):
            window = audio[int(t * rate) - 660:int(t * rate) + 660]
            lags = np.arange(int(rate / 1000), int(rate / 60))
            correlation = [np.dot(window[:-lag], window[lag:]) for lag in lags]
            measured = rate / lags[int(np.argmax(correlation))]
            expected = f0[int(round(t / 0.01))]
            assert measured == pytest.approx(expected, rel=0.03), (t, label)
            checked += 1
    assert checked >= 10
