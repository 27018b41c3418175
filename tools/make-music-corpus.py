#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes an evaluation corpus of rendered music with known notes: MIDI
files written here, rendered with fluidsynth and the General MIDI sound
fonts that Debian packages, the truth taken from the MIDI.

    make-music-corpus.py OUT [--pieces 6] [--seconds 12] [--kinds K,...]
                             [--conditions C,...] [--jobs N]

OUT/HALF/CONDITION/KIND/KIND-N.{mid,wav,lab,onsets}:
  HALF       "tuning" (pieces 1, 3, 5, ...) or "heldout" (pieces 2, 4, 6, ...):
             settings are chosen on the first and reported on the second
  CONDITION  clean (44.1 kHz), reverb, old (a disc transfer: 80 Hz to
             6 kHz, hiss, hum, crackle), mp3 (a 96 kbit/s round trip), 22k,
             48k, 96k, 192k (the clean rendering resampled)
  KIND       see KINDS below
  .lab       a note a line: start, end (seconds) and the MIDI note number,
             tab-separated; drums have the label "drum:KEY"
  .onsets    the distinct note starts (starts within 30 ms of the one before
             count as one), one time a line
Pieces alternate between two sound fonts in pairs (FluidR3 for pieces 1, 2,
5, 6 ..., TimGM6mb for 3, 4, 7, 8 ...), so that both halves hold both.
"""

import argparse
import concurrent.futures
import os
import shutil
import struct
import subprocess
import tempfile
import wave

import numpy as np

FONTS = ("/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2")
TICKS_PER_SECOND = 960          # 480 ticks a quarter note at 120 beats a minute
DRUMS = 9                       # the General MIDI percussion channel (10, counted from 1)

# kind: (programs to choose from, texture, pitch range, polyphonic)
#   texture: "melody", "chords" (melody over chords), "arpeggio", "drums", "band", "chamber"
KINDS = {
    "piano": ([0, 1], "chords", (36, 96), True),
    "piano-pedal": ([0, 1], "arpeggio", (36, 96), True),
    "piano-melody": ([0, 1], "melody", (48, 88), False),
    "harpsichord": ([6], "chords", (36, 88), True),
    "guitar": ([24, 25], "arpeggio", (40, 84), True),
    "harp": ([46], "arpeggio", (36, 96), True),
    "marimba": ([12, 11], "melody", (48, 90), False),
    "strings-solo": ([40, 42], "melody", (40, 88), False),
    "strings-ensemble": ([48, 49], "chords", (36, 84), True),
    "choir": ([52, 53], "chords", (45, 79), True),
    "winds": ([73, 71, 68], "melody", (55, 88), False),
    "brass": ([56, 60, 57], "melody", (45, 79), False),
    "organ": ([19, 16], "chords", (36, 84), True),
    "drums": ([0], "drums", (35, 81), True),
    "band": ([0, 33], "band", (36, 84), True),
    "chamber": ([40, 73, 42], "chamber", (40, 88), True),
}
CONDITIONS = ("clean", "reverb", "old", "mp3", "22k", "48k", "96k", "192k")
RESAMPLED = {"22k": 22050, "48k": 48000, "96k": 96000, "192k": 192000}
MAJOR = (0, 2, 4, 5, 7, 9, 11)
MINOR = (0, 2, 3, 5, 7, 8, 10)


# ---------------------------------------------------------------- the music

class Piece:
    """Notes (start tick, end tick, channel, key, velocity), programs and pedal."""

    def __init__(self):
        self.notes = []
        self.programs = {}          # channel: program
        self.pedal = []             # (tick, down)


def scale_keys(rng, low, high):
    root = int(rng.randint(0, 12))
    steps = MAJOR if rng.rand() < 0.6 else MINOR
    return [k for k in range(low, high + 1) if (k - root) % 12 in steps]


def tick(seconds):
    return int(round(seconds * TICKS_PER_SECOND))


def melody(piece, rng, channel, keys, seconds, beat, legato, start=0.4, velocity=(60, 110)):
    """A stepwise line: notes of one to four half-beats, detached or legato."""
    t, index = start, len(keys) // 2
    while t < seconds - 1.0:
        index = int(np.clip(index + rng.choice([-3, -2, -1, -1, 1, 1, 2, 3, 0]), 0, len(keys) - 1))
        length = beat * rng.choice([0.5, 1, 1, 1.5, 2]) if beat < 0.5 else beat * rng.choice([0.5, 1, 1, 2])
        held = length * (1.02 if legato else rng.uniform(0.45, 0.75))
        piece.notes.append((tick(t), tick(min(t + held, seconds - 0.3)), channel, keys[index],
                            int(rng.randint(*velocity))))
        t += length
        if not legato and rng.rand() < 0.1:
            t += beat                              # a rest
    return piece


def chords(piece, rng, channel, keys, seconds, beat, legato, spread=3):
    """Chords of three or four notes a bar (or half bar)."""
    t = 0.4
    low = [k for k in keys if k < keys[len(keys) // 2]]
    while t < seconds - 1.0:
        length = beat * rng.choice([2, 4])
        base = int(rng.randint(0, max(1, len(low) - 2 * spread)))
        notes = [low[min(base + 2 * i, len(low) - 1)] for i in range(int(rng.randint(3, 5)))]
        held = length * (1.0 if legato else rng.uniform(0.5, 0.8))
        velocity = int(rng.randint(45, 95))
        for k in sorted(set(notes)):
            piece.notes.append((tick(t), tick(min(t + held, seconds - 0.3)), channel, k, velocity))
        t += length
    return piece


def arpeggio(piece, rng, channel, keys, seconds, beat, legato):
    """Broken chords: each note rings on (the pedal or the strings hold it)."""
    t = 0.4
    while t < seconds - 1.0:
        base = int(rng.randint(0, len(keys) - 8))
        pattern = [keys[base + i] for i in (0, 2, 4, 7, 4, 2)]
        step = beat / 2 if rng.rand() < 0.5 else beat
        for k in pattern:
            if t >= seconds - 1.0:
                break
            ring = step * (4 if legato else 0.9)
            piece.notes.append((tick(t), tick(min(t + ring, seconds - 0.3)), channel, k, int(rng.randint(50, 105))))
            t += step
    return piece


def drums(piece, rng, seconds, beat, start=0.4):
    """A rock or latin pattern on bass drum, snare, hats and toms, with fills."""
    t, bar = start, 0
    while t < seconds - 1.0:
        for half in range(8):
            at = t + half * beat / 2
            if at >= seconds - 1.0:
                break
            hits = []
            if half in (0, 4) or (half == 5 and rng.rand() < 0.3):
                hits.append(36)
            if half in (2, 6):
                hits.append(38)
            if rng.rand() < 0.8:
                hits.append(42 if half % 2 == 0 else 44)
            if bar % 4 == 3 and half >= 4:
                hits = [int(rng.choice([45, 47, 48, 50]))]
            if half == 0 and bar % 4 == 0:
                hits.append(49)
            for k in hits:
                piece.notes.append((tick(at), tick(at + 0.1), DRUMS, k, int(rng.randint(70, 120))))
        t += 4 * beat
        bar += 1
    return piece


def compose(kind, number, seconds):
    programs, texture, (low, high), _ = KINDS[kind]
    rng = np.random.RandomState(7919 * number + sum(map(ord, kind)))
    piece = Piece()
    fast = rng.rand() < 0.5
    beat = 60.0 / (rng.uniform(130, 170) if fast else rng.uniform(60, 90))
    legato = rng.rand() < 0.5
    keys = scale_keys(rng, low, high)
    program = int(programs[number % len(programs)])
    piece.programs[0] = program
    if texture == "melody":
        melody(piece, rng, 0, keys, seconds, beat, legato)
    elif texture == "chords":
        chords(piece, rng, 1, keys, seconds, beat, legato)
        piece.programs[1] = program
        melody(piece, rng, 0, [k for k in keys if k >= keys[len(keys) // 2]], seconds, beat, legato)
    elif texture == "arpeggio":
        arpeggio(piece, rng, 0, keys, seconds, beat, legato or kind == "piano-pedal")
    elif texture == "drums":
        drums(piece, rng, seconds, beat)
    elif texture == "band":
        piece.programs = {0: 0, 1: 33}
        chords(piece, rng, 0, keys, seconds, beat, legato)
        melody(piece, rng, 1, [k for k in range(28, 52) if k in keys or k + 12 in keys], seconds, beat, False)
        drums(piece, rng, seconds, beat)
    elif texture == "chamber":
        piece.programs = {0: 40, 1: 73, 2: 42}
        melody(piece, rng, 0, [k for k in keys if 55 <= k <= 88], seconds, beat, legato)
        melody(piece, rng, 1, [k for k in keys if 60 <= k <= 88], seconds, beat * 2, legato, start=0.4 + beat)
        melody(piece, rng, 2, [k for k in keys if 36 <= k <= 60], seconds, beat * 2, True)
    if kind == "piano-pedal" or (kind == "piano" and number % 2 == 0):
        # the sustain pedal down through each bar, lifted just after the next bar's start
        bar = 4 * beat
        t = 0.4
        while t < seconds - 1.0:
            piece.pedal += [(tick(t + 0.05), True), (tick(min(t + bar - 0.02, seconds - 0.3)), False)]
            t += bar
    piece.notes = without_overlaps(piece.notes)
    return piece


def without_overlaps(notes):
    """A key sounds once at a time on a channel: a note that starts while the
    same key still sounds ends the earlier one there (one note-off a note-on)."""
    kept = []
    last = {}
    for note in sorted(notes):
        start, end, channel, key, velocity = note
        previous = last.get((channel, key))
        if previous is not None and kept[previous] is not None and kept[previous][1] > start:
            if kept[previous][0] == start:
                kept[previous] = None                   # the same key twice at once: once
            else:
                kept[previous] = kept[previous][:1] + (start,) + kept[previous][2:]
        if end > start:
            last[(channel, key)] = len(kept)
            kept.append(note)
    return [n for n in kept if n is not None]


# ---------------------------------------------------------------- MIDI

def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def midi_bytes(piece, seconds):
    """A format-0 Standard MIDI File: 480 ticks a quarter at 120 bpm, so 960 ticks a second."""
    events = [(0, 0, bytes([0xFF, 0x51, 3, 0x07, 0xA1, 0x20]))]            # tempo 500000 µs a quarter
    for channel, program in piece.programs.items():
        events.append((0, 1, bytes([0xC0 | channel, program])))
    for at, down in piece.pedal:
        for channel in (0, 1):
            events.append((at, 2, bytes([0xB0 | channel, 64, 127 if down else 0])))
    for start, end, channel, key, velocity in piece.notes:
        events.append((end, 3, bytes([0x80 | channel, key, 0])))            # offs before ons at one tick
        events.append((start, 4, bytes([0x90 | channel, key, velocity])))
    # a last controller event keeps the rendering going to the piece's end
    events.append((tick(seconds), 5, bytes([0xB0, 7, 100])))
    events.sort(key=lambda e: (e[0], e[1]))
    track, now = b"", 0
    for at, _, data in events:
        track += variable_length(at - now) + data
        now = at
    track += b"\x00\xFF\x2F\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track


def pedal_release(pedal, end):
    """When a key let go at end stops sounding: at the next lift if the pedal is down then."""
    down = [d for at, d in pedal if at <= end]
    if not down or not down[-1]:
        return end
    return next((at for at, d in pedal if at > end and not d), end)


def truth_notes(piece):
    """(start s, end s, label) a note, in start order; the end is when the key (or the pedal) lets go."""
    out = []
    pedal = sorted(piece.pedal)
    for start, end, channel, key, _ in sorted(piece.notes):
        if channel == DRUMS:
            out.append((start / TICKS_PER_SECOND, end / TICKS_PER_SECOND, f"drum:{key}"))
        else:
            out.append((start / TICKS_PER_SECOND, pedal_release(pedal, end) / TICKS_PER_SECOND, str(key)))
    return out


def distinct_onsets(notes, merge=0.03):
    onsets = []
    for start in sorted(n[0] for n in notes):
        if not onsets or start - onsets[-1] > merge:
            onsets.append(start)
    return onsets


# ---------------------------------------------------------------- audio

def read_wav(path):
    with wave.open(path, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2" if width == 2 else "<i4")
    audio = data.reshape(-1, channels).astype(float).mean(axis=1) / (32768.0 if width == 2 else 2 ** 31)
    return audio, rate


def write_wav(path, audio, rate):
    peak = np.max(np.abs(audio)) if audio.size else 0
    audio = audio / peak * 0.8 if peak > 0 else audio
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(audio * 32767).astype("<i2").tobytes())


def render(midi, font, wav, rate=44100):
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.6", "-r", str(rate), "-T", "wav",
                    "-F", wav, font, midi], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def reverberate(audio, rate, rng):
    """A hall: an exponentially decaying noise response (RT60 1.0 to 2.0 s), a third of the level wet."""
    from scipy.signal import fftconvolve
    rt60 = rng.uniform(1.0, 2.0)
    t = np.arange(int(rt60 * rate)) / rate
    response = rng.randn(t.size) * np.exp(-6.9 * t / rt60)
    response[: int(0.02 * rate)] = 0                                       # the first reflection after 20 ms
    wet = fftconvolve(audio, response)[: audio.size]
    wet *= np.std(audio) / max(1e-12, np.std(wet))
    return audio + 0.6 * wet


def age(audio, rate, rng):
    """A transfer of an old disc (shellac or early vinyl), as such transfers
    measure: the recording chain passes roughly 80 Hz to 6 kHz (the lower
    edge 70-100 Hz, the upper 5-7 kHz, from disc to disc); the surface
    hiss lies 30 to 40 dB below the music; mains hum of the playback
    chain, with its harmonics, 40 to 50 dB below; crackle is sparse clicks
    (2 to 6 a second) from dust and scratches, up to a few times the
    music's RMS level, each a fraction of a millisecond long."""
    from scipy.signal import butter, sosfilt
    low, high = rng.uniform(70, 100), rng.uniform(5000, 7000)
    band = sosfilt(butter(4, [low, high], btype="band", fs=rate, output="sos"), audio)
    level = np.std(band)
    n = band.size
    time = np.arange(n) / rate
    below = lambda low_db, high_db: level * 10 ** (-rng.uniform(low_db, high_db) / 20)
    hiss = rng.randn(n) * below(30, 40)
    mains = rng.choice([50, 60])
    hum = below(40, 50) * sum(np.sin(2 * np.pi * mains * h * time) / h for h in (1, 2, 3))
    crackle = np.zeros(n)
    clicks = rng.rand(n) < rng.uniform(2, 6) / rate
    crackle[clicks] = rng.choice([-1, 1], clicks.sum()) * rng.uniform(0.5, 4, clicks.sum()) * level
    decay = np.exp(-np.arange(int(0.001 * rate)) / (0.0002 * rate))
    return band + hiss + hum + np.convolve(crackle, decay)[:n]


def mp3_round_trip(wav, out):
    with tempfile.TemporaryDirectory() as work:
        mp3 = os.path.join(work, "x.mp3")
        subprocess.run(["lame", "--quiet", "-b", "96", wav, mp3], check=True)
        subprocess.run(["lame", "--quiet", "--decode", mp3, out], check=True)


def resample(wav, out, rate):
    subprocess.run(["sox", wav, "-r", str(rate), out, "rate", "-v"], check=True)


# ---------------------------------------------------------------- the corpus

def write_truth(base, notes):
    with open(base + ".lab", "w") as f:
        f.writelines(f"{s:.6f}\t{e:.6f}\t{label}\n" for s, e, label in notes)
    with open(base + ".onsets", "w") as f:
        f.writelines(f"{s:.6f}\n" for s in distinct_onsets(notes))


def make_piece(out, kind, number, seconds, conditions):
    half = "tuning" if number % 2 == 1 else "heldout"
    font = FONTS[((number - 1) // 2) % 2]
    piece = compose(kind, number, seconds)
    notes = truth_notes(piece)
    name = f"{kind}-{number}"
    with tempfile.TemporaryDirectory() as work:
        midi = os.path.join(work, name + ".mid")
        with open(midi, "wb") as f:
            f.write(midi_bytes(piece, seconds))
        rendered = os.path.join(work, "rendered.wav")
        render(midi, font, rendered)
        audio, rate = read_wav(rendered)
        clean = os.path.join(work, "clean.wav")
        write_wav(clean, audio, rate)
        # Each degradation draws from its own generator, so that a condition
        # made alone comes out as it does among the others.
        seed = 104729 * number + sum(map(ord, kind))
        for condition in conditions:
            folder = os.path.join(out, half, condition, kind)
            os.makedirs(folder, exist_ok=True)
            base = os.path.join(folder, name)
            if condition == "clean":
                shutil.copy(clean, base + ".wav")
            elif condition == "reverb":
                write_wav(base + ".wav", reverberate(audio, rate, np.random.RandomState(seed)), rate)
            elif condition == "old":
                write_wav(base + ".wav", age(audio, rate, np.random.RandomState(seed + 1)), rate)
            elif condition == "mp3":
                mp3_round_trip(clean, base + ".wav")
            else:
                resample(clean, base + ".wav", RESAMPLED[condition])
            shutil.copy(midi, base + ".mid")
            write_truth(base, notes)
    return name


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--pieces", type=int, default=6, help="pieces a kind (default 6: 3 to tune, 3 held out)")
    parser.add_argument("--seconds", type=float, default=12)
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--conditions", default=",".join(CONDITIONS))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    kinds, conditions = args.kinds.split(","), args.conditions.split(",")
    for name in kinds:
        if name not in KINDS:
            parser.error(f"no kind '{name}': the kinds are {', '.join(KINDS)}")
    for name in conditions:
        if name not in CONDITIONS:
            parser.error(f"no condition '{name}': the conditions are {', '.join(CONDITIONS)}")
    for font in FONTS:
        if not os.path.exists(font):
            parser.error(f"no sound font {font}: install fluid-soundfont-gm and timgm6mb-soundfont")
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        jobs = [pool.submit(make_piece, args.out, kind, n, args.seconds, conditions)
                for kind in kinds for n in range(1, args.pieces + 1)]
        for job in jobs:
            job.result()


if __name__ == "__main__":
    main()
