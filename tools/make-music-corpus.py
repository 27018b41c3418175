#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes an evaluation corpus of rendered music with known notes: MIDI
files written here, rendered with fluidsynth and the General MIDI sound
fonts that Debian packages (a sung vowel synthesised here), the truth taken
from the MIDI and from each sound's measured start.

    make-music-corpus.py OUT [--pieces 12] [--seconds 12] [--kinds K,...]
                             [--conditions C,...] [--all-conditions] [--jobs N]

OUT/HALF/CONDITION/KIND/KIND-N.{mid,wav,lab,onsets,f0}:
  HALF       "tuning" (pieces 1, 3, 5, ...) or "heldout" (pieces 2, 4, 6, ...),
             decided by the recording's number alone: settings are chosen on
             the first and reported on the second
  CONDITION  one a recording, in turn over the conditions asked for (each
             kind meets a run of them, a different run from kind to kind), or
             every one for each recording with --all-conditions
  KIND       see KINDS below
  .lab       a note a line: start, end (seconds, when its sound starts and
             stops) and the MIDI note number, tab-separated; drums have the
             label "drum:KEY"
  .onsets    the distinct sound starts (starts within 30 ms of the one before
             count as one), one time a line
  .f0        monophonic kinds only: the pitch every 10 ms, a time and Hz a
             line (0 where no note sounds), as mir_eval.melody reads it
OUT/corpus.json lists each kind's attack and whether it is monophonic, and
each recording's font and condition; OUT/onset-delays.json caches the start
delay measured for each sound font and program (and drum key).

Onset truth is when a note's sound starts, not its note-on: a font's sample
may begin with silence. The delay of each font and program is measured by
rendering one note alone (middle C at velocity 100; each drum key for the
kits) and finding its first sample within 30 dB of the note's peak.

Pieces take the sound fonts in turn in pairs (pieces 1 and 2 the first
font, 3 and 4 the second, ...), so that both halves hold every font; a font
with no sound for a program leaves the piece to the next font.
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import struct
import subprocess
import tempfile
import wave

import numpy as np

FONT_FILES = (("FluidR3_GM", "/usr/share/sounds/sf2/FluidR3_GM.sf2"),
              ("TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2"),
              ("sf_GMbank", "/usr/share/sounds/sf2/sf_GMbank.sf2"),
              ("OPL-3_FM", "/usr/share/sounds/sf2/OPL-3_FM_128M.sf2"))
REQUIRED_FONTS = ("FluidR3_GM", "TimGM6mb")
TICKS_PER_SECOND = 960          # 480 ticks a quarter note at 120 beats a minute
DRUMS = 9                       # the General MIDI percussion channel (10, counted from 1)
RATE = 44100
START_THRESHOLD_DB = -30.0      # a sound starts at its first sample within 30 dB of its peak
PITCH_HOP = 0.01                # the pitch truth's frame step

# kind: (programs to choose from, texture, pitch range, polyphonic, attack)
#   texture: "melody", "chords" (melody over chords), "arpeggio", "pad",
#            "drums", "kit", "band", "chamber", "vowel" (synthesised here)
#   attack: "struck" (struck or plucked) or "soft" (bowed, blown, sung, swelled)
KINDS = {
    "piano": ([0, 1], "chords", (36, 96), True, "struck"),
    "piano-pedal": ([0, 1], "arpeggio", (36, 96), True, "struck"),
    "piano-melody": ([0, 1], "melody", (48, 88), False, "struck"),
    "harpsichord": ([6], "chords", (36, 88), True, "struck"),
    "guitar": ([24, 25], "arpeggio", (40, 84), True, "struck"),
    "harp": ([46], "arpeggio", (36, 96), True, "struck"),
    "vibraphone": ([11], "chords", (53, 89), True, "struck"),
    "marimba": ([12], "melody", (48, 90), False, "struck"),
    "steel-drums": ([114], "melody", (52, 84), False, "struck"),
    "kalimba": ([108], "arpeggio", (55, 88), True, "struck"),
    "sitar": ([104], "melody", (48, 79), False, "struck"),
    "koto": ([107], "melody", (50, 86), False, "struck"),
    "nylon-guitar": ([24], "arpeggio", (40, 81), True, "struck"),
    "banjo": ([105], "arpeggio", (48, 84), True, "struck"),
    "electric-bass": ([33, 34, 36], "melody", (28, 55), False, "struck"),
    "strings-solo": ([40, 42], "melody", (40, 88), False, "soft"),
    "strings-ensemble": ([48, 49], "chords", (36, 84), True, "soft"),
    "choir": ([52, 53], "chords", (45, 79), True, "soft"),
    "winds": ([73, 71, 68], "melody", (55, 88), False, "soft"),
    "clarinet": ([71], "melody", (50, 89), False, "soft"),
    "sax": ([65, 66, 64], "melody", (49, 80), False, "soft"),
    "harmonica": ([22], "melody", (60, 84), False, "soft"),
    "accordion": ([21, 23], "chords", (41, 81), True, "soft"),
    "brass": ([56, 60, 57], "melody", (45, 79), False, "soft"),
    "muted-trumpet": ([59], "melody", (54, 82), False, "soft"),
    "organ": ([19, 16], "chords", (36, 84), True, "soft"),
    "synth-pad": ([88, 89, 90, 94], "pad", (40, 80), True, "soft"),
    "vowel": ([], "vowel", (45, 74), False, "soft"),
    "drums": ([0], "drums", (35, 81), True, "struck"),
    "drum-kit": ([0], "kit", (35, 81), True, "struck"),
    "band": ([0, 33], "band", (36, 84), True, "struck"),
    "chamber": ([40, 73, 42], "chamber", (40, 88), True, "soft"),
}
# The corpus made by default: 21 kinds (twelve monophonic), twelve pieces each, one condition a recording.
DEFAULT_KINDS = ("piano", "piano-melody", "strings-solo", "band", "vibraphone", "marimba", "steel-drums", "kalimba", "sitar",
                 "koto", "nylon-guitar", "banjo", "harmonica", "accordion", "clarinet", "sax", "muted-trumpet",
                 "electric-bass", "drum-kit", "synth-pad", "vowel")
CONDITIONS = ("clean", "reverb", "phone", "pink-20", "pink-10", "street-20", "street-10", "compressed",
              "opus-24", "aac-24", "mp3-24", "old", "mp3", "22k", "48k", "96k", "192k")
DEFAULT_CONDITIONS = CONDITIONS[:12]
RESAMPLED = {"22k": 22050, "48k": 48000, "96k": 96000, "192k": 192000}
# condition: (ffmpeg encoder options, the rate it encodes at)
CODECS = {"opus-24": (["-c:a", "libopus", "-b:a", "24k"], 48000, "opus"),
          "aac-24": (["-c:a", "aac", "-b:a", "24k"], 44100, "m4a"),
          "mp3-24": (["-c:a", "libmp3lame", "-b:a", "24k"], 22050, "mp3"),   # MPEG-2 rates go below 32 kbit/s
          "mp3": (["-c:a", "libmp3lame", "-b:a", "96k"], 44100, "mp3")}
MAJOR = (0, 2, 4, 5, 7, 9, 11)
MINOR = (0, 2, 3, 5, 7, 8, 10)


# ---------------------------------------------------------------- the music

class Piece:
    """Notes (start tick, end tick, channel, key, velocity), programs and pedal."""

    def __init__(self):
        self.notes = []
        self.programs = {}          # channel: program
        self.pedal = []             # (tick, down)
        self.vibrato = None         # the vowel's: (rate Hz, depth cents)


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


def chords(piece, rng, channel, keys, seconds, beat, legato, spread=3, lengths=(2, 4)):
    """Chords of three or four notes a bar (or half bar)."""
    t = 0.4
    low = [k for k in keys if k < keys[len(keys) // 2]]
    while t < seconds - 1.0:
        length = beat * rng.choice(lengths)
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


def bar_divisions(seconds, beat, divisions, start=0.4):
    """(time, bar, division) of each of the equal divisions of each 4/4 bar,
    up to a second before the end."""
    t, bar = start, 0
    while t < seconds - 1.0:
        for division in range(divisions):
            at = t + division * 4 * beat / divisions
            if at >= seconds - 1.0:
                break
            yield at, bar, division
        t += 4 * beat
        bar += 1


def drums(piece, rng, seconds, beat, start=0.4):
    """A rock or latin pattern on bass drum, snare, hats and toms, with fills."""
    for at, bar, half in bar_divisions(seconds, beat, 8, start):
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
    return piece


def kit(piece, rng, seconds, beat, start=0.4):
    """A jazz or funk kit on sixteenths: the ride (its bell now and then) or
    open and closed hats, bass drum, snare with ghost notes (velocity 18 to
    40), crash, splash or china at phrase starts, tom fills."""
    ride = rng.rand() < 0.6
    for at, bar, sixteenth in bar_divisions(seconds, beat, 16, start):
        hits = []
        if sixteenth % 2 == 0:
            if ride:
                hits.append((53 if rng.rand() < 0.15 else 51, int(rng.randint(60, 100))))
            else:
                hits.append((46 if sixteenth == 14 else 42, int(rng.randint(60, 100))))
        if sixteenth in (0, 10) or (sixteenth == 7 and rng.rand() < 0.4):
            hits.append((36, int(rng.randint(85, 120))))
        if sixteenth in (4, 12):
            hits.append((38, int(rng.randint(90, 120))))
        elif sixteenth % 2 == 1 and rng.rand() < 0.35:
            hits.append((38, int(rng.randint(18, 41))))            # a ghost note
        if sixteenth == 0 and bar % 2 == 0:
            hits.append((int(rng.choice([49, 57, 55, 52])), int(rng.randint(80, 115))))
        if bar % 4 == 3 and sixteenth >= 12:
            hits = [(int(rng.choice([41, 43, 45, 47, 48, 50])), int(rng.randint(70, 110)))]
        for key, velocity in hits:
            piece.notes.append((tick(at), tick(at + 0.08), DRUMS, key, velocity))
    return piece


def compose(kind, number, seconds):
    programs, texture, (low, high), _, _ = KINDS[kind]
    rng = np.random.RandomState(7919 * number + sum(map(ord, kind)))
    piece = Piece()
    fast = rng.rand() < 0.5
    beat = 60.0 / (rng.uniform(130, 170) if fast else rng.uniform(60, 90))
    legato = rng.rand() < 0.5
    keys = scale_keys(rng, low, high)
    program = int(programs[number % len(programs)]) if programs else 0
    piece.programs[0] = program
    if texture in ("melody", "vowel"):
        melody(piece, rng, 0, keys, seconds, beat, legato)
        if texture == "vowel":
            piece.programs = {}
            piece.vibrato = (rng.uniform(4.5, 6.5), rng.uniform(10, 40))
    elif texture == "chords":
        chords(piece, rng, 1, keys, seconds, beat, legato)
        piece.programs[1] = program
        melody(piece, rng, 0, [k for k in keys if k >= keys[len(keys) // 2]], seconds, beat, legato)
    elif texture == "pad":
        chords(piece, rng, 0, keys, seconds, beat, True, lengths=(4, 8))
    elif texture == "arpeggio":
        arpeggio(piece, rng, 0, keys, seconds, beat, legato or kind == "piano-pedal")
    elif texture == "drums":
        drums(piece, rng, seconds, beat)
    elif texture == "kit":
        kit(piece, rng, seconds, beat)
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


def sound_key(piece, channel, key):
    """What a note's start delay is measured for: its program, or its drum key."""
    return f"drum:{key}" if channel == DRUMS else f"program:{piece.programs.get(channel, 0)}"


def truth_notes(piece, delays=None):
    """(start s, end s, label) a note, in start order: when its sound starts
    and stops, the note-on and the release (of the key or the pedal) shifted
    by the delay measured for its sound (none without delays)."""
    out = []
    pedal = sorted(piece.pedal)
    for start, end, channel, key, _ in sorted(piece.notes):
        delay = delays[sound_key(piece, channel, key)] if delays is not None else 0.0
        if channel == DRUMS:
            out.append((start / TICKS_PER_SECOND + delay, end / TICKS_PER_SECOND + delay, f"drum:{key}"))
        else:
            out.append((start / TICKS_PER_SECOND + delay, pedal_release(pedal, end) / TICKS_PER_SECOND + delay,
                        str(key)))
    return sorted(out)


def distinct_onsets(notes, merge=0.03):
    onsets = []
    for start in sorted(n[0] for n in notes):
        if not onsets or start - onsets[-1] > merge:
            onsets.append(start)
    return onsets


def hz(key):
    return 440.0 * 2 ** ((key - 69) / 12)


def pitch_truth(notes, seconds, hop=PITCH_HOP, contour=None):
    """(time, Hz) every hop: the note that started last among those sounding,
    0 where none sounds; contour(times) gives the exact pitch (the vowel's,
    with its vibrato) where the note's own is not meant."""
    times = np.arange(int(np.floor(seconds / hop)) + 1) * hop
    f0 = np.zeros(times.size)
    for start, end, label in sorted(notes):
        f0[(times >= start) & (times < end)] = hz(int(label))
    if contour is not None:
        f0 = np.where(f0 > 0, contour(times), 0.0)
    return times, f0


# ---------------------------------------------------------------- the sung vowel

# Formants (Hz) and bandwidths of five vowels sung by a tenor-like voice.
VOWELS = {"a": ((650, 1080, 2650, 2900, 3250), (80, 90, 120, 130, 140)),
          "e": ((400, 1700, 2600, 3200, 3580), (70, 80, 100, 120, 120)),
          "i": ((290, 1870, 2800, 3250, 3540), (40, 90, 100, 120, 120)),
          "o": ((400, 800, 2600, 2800, 3000), (40, 80, 100, 120, 120)),
          "u": ((350, 600, 2700, 2900, 3300), (40, 60, 100, 120, 120))}
VOWEL_ATTACK, VOWEL_RELEASE = 0.03, 0.06


def vowel_contour(piece):
    """The vowel's pitch at any time: each note's, from its start to the next
    note's (a 40 ms glide into a note that follows without a rest), with the
    vibrato."""
    notes = sorted(piece.notes)
    rate, depth = piece.vibrato

    def contour(times):
        times = np.asarray(times, dtype=float)
        cents = np.full(times.size, 100.0 * notes[0][3])
        for i, (start, end, _, key, _) in enumerate(notes):
            s = start / TICKS_PER_SECOND
            cents = np.where(times >= s, 100.0 * key, cents)
            if i and notes[i - 1][1] >= start - 1:          # legato from the note before
                previous = 100.0 * notes[i - 1][3]
                gliding = (times >= s) & (times < s + 0.04)
                cents = np.where(gliding, previous + (100.0 * key - previous) * (times - s) / 0.04, cents)
        cents = cents + depth * np.sin(2 * np.pi * rate * times)
        return 440.0 * 2 ** ((cents - 6900) / 1200)
    return contour


def sing(piece, seconds, rate=RATE, rng=None):
    """The vowel by formant synthesis: harmonics of the pitch contour with a
    glottal tilt of -12 dB an octave, each weighed by the vowel's formant
    resonances at its frequency; each note a vowel of its own, 30 ms attack
    and 60 ms release."""
    rng = rng or np.random.RandomState(0)
    n = int(seconds * rate)
    times = np.arange(n) / rate
    f0 = vowel_contour(piece)(times)
    phase = 2 * np.pi * np.cumsum(f0) / rate
    envelope = np.zeros(n)
    formants = np.zeros((n, 5))
    widths = np.ones((n, 5))
    for start, end, _, _, velocity in sorted(piece.notes):
        s, e = start / TICKS_PER_SECOND, end / TICKS_PER_SECOND
        gain = velocity / 127.0
        rise = np.clip((times - s) / VOWEL_ATTACK, 0, 1)
        fall = np.clip(1 - (times - e) / VOWEL_RELEASE, 0, 1)
        note = np.where(times >= s, np.minimum(rise, fall), 0.0) * gain
        envelope = np.maximum(envelope, note)
        centres, bands = VOWELS["aeiou"[int(rng.randint(5))]]
        owned = times >= s
        formants[owned] = centres
        widths[owned] = bands
    out = np.zeros(n)
    for k in range(1, int(5000 / f0.min()) + 1):                # the formants lie below 4 kHz
        frequency = k * f0
        weight = np.sum(1.0 / np.sqrt(1 + ((frequency[:, None] - formants) / (widths / 2)) ** 2), axis=1)
        audible = frequency < 0.45 * rate
        out += np.where(audible, weight * np.sin(k * phase) / k ** 2, 0.0)
    return out * envelope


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


def render(midi, font, wav, rate=RATE):
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.6", "-r", str(rate), "-T", "wav",
                    "-F", wav, font, midi], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def sound_start(audio, threshold_db=START_THRESHOLD_DB):
    """The index of the first sample within threshold_db of the peak, or
    None for silence."""
    magnitude = np.abs(np.asarray(audio, dtype=float))
    peak = magnitude.max() if magnitude.size else 0.0
    if peak <= 0:
        return None
    return int(np.argmax(magnitude >= peak * 10 ** (threshold_db / 20)))


def measure_delay(font, key):
    """Seconds from a note-on to its sound's start for a font and a program
    ("program:N", middle C) or drum key ("drum:K"), or None if it is silent."""
    kind, value = key.split(":")
    piece = Piece()
    at = 0.5
    if kind == "drum":
        piece.notes = [(tick(at), tick(at + 0.3), DRUMS, int(value), 100)]
    else:
        piece.programs = {0: int(value)}
        piece.notes = [(tick(at), tick(at + 1.5), 0, 60, 100)]
    with tempfile.TemporaryDirectory() as work:
        midi, wav = os.path.join(work, "note.mid"), os.path.join(work, "note.wav")
        with open(midi, "wb") as f:
            f.write(midi_bytes(piece, 3.0))
        render(midi, font, wav)
        audio, rate = read_wav(wav)
    start = sound_start(audio)
    return None if start is None else start / rate - tick(at) / TICKS_PER_SECOND


def sound_keys(piece):
    return sorted({sound_key(piece, channel, key) for _, _, channel, key, _ in piece.notes})


def mix_at_snr(audio, noise, snr_db):
    """The audio with the noise scaled so that their power ratio over the whole recording is snr_db."""
    gain = np.sqrt(np.mean(audio ** 2) / (np.mean(noise ** 2) * 10 ** (snr_db / 10)))
    return audio + gain * noise


def pink_noise(n, rng):
    """Noise of equal power an octave (a 1/f power spectrum above 20 Hz)."""
    spectrum = np.fft.rfft(rng.randn(n))
    frequencies = np.fft.rfftfreq(n, 1.0 / RATE)
    spectrum /= np.sqrt(np.maximum(frequencies, 20.0))
    spectrum[0] = 0
    return np.fft.irfft(spectrum, n)


def street_noise(n, rate, rng):
    """A street: traffic rumble (brown noise below 1 kHz) swelling as cars pass
    every few seconds, over a pink hum of the city and distant voices'
    babble (band noise 300 Hz to 3 kHz, its level wandering)."""
    from scipy.signal import butter, sosfilt
    t = np.arange(n) / rate
    brown = np.cumsum(rng.randn(n))
    rumble = sosfilt(butter(2, [25, 1000], btype="band", fs=rate, output="sos"), brown)
    rumble /= np.std(rumble)
    swell = 0.3 + sum(np.exp(-0.5 * ((t - at) / rng.uniform(0.6, 1.5)) ** 2)
                      for at in np.cumsum(rng.uniform(2, 5, size=int(t[-1] / 2) + 2)))
    babble = sosfilt(butter(2, [300, 3000], btype="band", fs=rate, output="sos"), rng.randn(n))
    babble *= (0.5 + 0.5 * np.abs(np.sin(2 * np.pi * 0.3 * t + rng.uniform(0, 6)))) / np.std(babble)
    city = pink_noise(n, rng)
    city /= np.std(city)
    return rumble * swell + 0.4 * babble + 0.5 * city


def room_response(rate, rng):
    """A room's impulse response: the direct sound, early reflections (six
    to ten taps between 5 and 50 ms, falling with their delay) and an
    exponentially decaying noise tail (RT60 0.6 to 1.6 s) from 20 ms on."""
    rt60 = rng.uniform(0.6, 1.6)
    t = np.arange(int(rt60 * rate)) / rate
    response = rng.randn(t.size) * np.exp(-6.9 * t / rt60) * 0.1
    response[: int(0.02 * rate)] = 0
    response[0] = 1.0
    for _ in range(int(rng.randint(6, 11))):
        delay = rng.uniform(0.005, 0.05)
        response[int(delay * rate)] += rng.choice([-1, 1]) * rng.uniform(0.3, 0.7) * (0.005 / delay) ** 0.5
    return response


def reverberate(audio, rate, rng):
    from scipy.signal import fftconvolve
    return fftconvolve(audio, room_response(rate, rng))[: audio.size]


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


def phone(audio, rate):
    """A telephone line: 300 Hz to 3.4 kHz, sampled at 8 kHz."""
    from scipy.signal import butter, resample_poly, sosfilt
    band = sosfilt(butter(4, [300, 3400], btype="band", fs=rate, output="sos"), audio)
    return resample_poly(band, 8000, rate), 8000


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + list(args), check=True)


def compress(wav, out):
    """Heavy compression, as of a loud master: 20:1 above -30 dB of full
    scale, 2 ms attack, 60 ms release."""
    ffmpeg("-i", wav, "-af", "acompressor=threshold=0.0316:ratio=20:attack=2:release=60:makeup=8",
           "-c:a", "pcm_s16le", out)


def codec_round_trip(wav, out, condition, length):
    """Encoded and decoded again with FFmpeg, back at 44.1 kHz and trimmed
    (or padded) to the original length: the decoders drop the encoders'
    delay, so the audio stays where it was."""
    options, rate, suffix = CODECS[condition]
    with tempfile.TemporaryDirectory() as work:
        coded, decoded = os.path.join(work, "coded." + suffix), os.path.join(work, "decoded.wav")
        ffmpeg("-i", wav, "-ar", str(rate), *options, coded)
        ffmpeg("-i", coded, "-ar", str(RATE), "-ac", "1", "-c:a", "pcm_s16le", decoded)
        audio, _ = read_wav(decoded)
    audio = np.concatenate([audio, np.zeros(max(0, length - audio.size))])[:length]
    write_wav(out, audio, RATE)


def degrade(condition, clean, audio, rate, seed, out):
    """Writes the recording in a condition; each degradation draws from its
    own generator, so that a condition made alone comes out as made among
    the others."""
    rng = np.random.RandomState(seed + CONDITIONS.index(condition))
    if condition == "clean":
        shutil.copy(clean, out)
    elif condition == "reverb":
        write_wav(out, reverberate(audio, rate, rng), rate)
    elif condition == "phone":
        write_wav(out, *phone(audio, rate))
    elif condition.startswith("pink-"):
        write_wav(out, mix_at_snr(audio, pink_noise(audio.size, rng), float(condition[5:])), rate)
    elif condition.startswith("street-"):
        write_wav(out, mix_at_snr(audio, street_noise(audio.size, rate, rng), float(condition[7:])), rate)
    elif condition == "compressed":
        compress(clean, out)
    elif condition in CODECS:
        codec_round_trip(clean, out, condition, audio.size)
    elif condition == "old":
        write_wav(out, age(audio, rate, rng), rate)
    else:
        from scipy.signal import resample_poly
        target = RESAMPLED[condition]
        write_wav(out, resample_poly(audio, target // np.gcd(target, rate), rate // np.gcd(target, rate)), target)


# ---------------------------------------------------------------- the corpus

def write_atomically(path, text):
    temporary = path + ".part"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, path)


def write_truth(base, notes, pitch=None):
    write_atomically(base + ".lab", "".join(f"{s:.6f}\t{e:.6f}\t{label}\n" for s, e, label in notes))
    write_atomically(base + ".onsets", "".join(f"{s:.6f}\n" for s in distinct_onsets(notes)))
    if pitch is not None:
        write_atomically(base + ".f0", "".join(f"{t:.2f}\t{f:.3f}\n" for t, f in zip(*pitch)))


def half_of(number):
    return "tuning" if number % 2 == 1 else "heldout"


def conditions_of(place, number, conditions, every):
    """The conditions a recording is made in: all of them, or one: the same
    for the pair of pieces 2j+1 and 2j+2 (so that both halves meet the same
    conditions), the condition at (stride j + place) for the kind at place
    among those asked of its texture's class (monophonic or polyphonic).
    The stride (5, or the next number with no factor in common with the
    number of conditions) spreads a kind's pairs over the conditions, and
    each class's kinds meet every condition equally often, so that the pitch
    truth of the monophonic kinds is spread over the conditions as evenly
    as the onsets."""
    if every:
        return list(conditions)
    stride = next(n for n in range(5, 5 + len(conditions) + 1) if np.gcd(n, len(conditions)) == 1)
    return [conditions[(stride * ((number - 1) // 2) + place) % len(conditions)]]


def class_places(kinds):
    """Each kind's place among the kinds asked of its class (monophonic or polyphonic)."""
    return {kind: [k for k in kinds if KINDS[k][3] == KINDS[kind][3]].index(kind) for kind in kinds}


def font_for(piece, number, fonts, delays):
    """The pair's font in turn, or the next one that sounds every note."""
    for step in range(len(fonts)):
        name = fonts[((number - 1) // 2 + step) % len(fonts)][0]
        if all(delays.get(f"{name}|{k}") is not None for k in sound_keys(piece)):
            return name
    raise SystemExit(f"no sound font sounds every note of piece {number}")


def make_piece(out, kind, place, number, seconds, conditions, every, fonts, delays):
    half = half_of(number)
    piece = compose(kind, number, seconds)
    name = f"{kind}-{number}"
    singing = KINDS[kind][1] == "vowel"
    font = "synthesised" if singing else font_for(piece, number, fonts, delays)
    paths = dict(fonts)
    own = {k: delays[f"{font}|{k}"] for k in sound_keys(piece)} if not singing else None
    notes = truth_notes(piece, own)
    monophonic = not KINDS[kind][3]
    pitch = None
    if monophonic:
        pitch = pitch_truth(notes, seconds, contour=vowel_contour(piece) if singing else None)
    made = []
    with tempfile.TemporaryDirectory() as work:
        midi = os.path.join(work, name + ".mid")
        with open(midi, "wb") as f:
            f.write(midi_bytes(piece, seconds))
        clean = os.path.join(work, "clean.wav")
        if singing:
            audio, rate = sing(piece, seconds, RATE, np.random.RandomState(number)), RATE
        else:
            rendered = os.path.join(work, "rendered.wav")
            render(midi, paths[font], rendered)
            audio, rate = read_wav(rendered)
        write_wav(clean, audio, rate)
        seed = 104729 * number + sum(map(ord, kind))
        for condition in conditions_of(place, number, conditions, every):
            folder = os.path.join(out, half, condition, kind)
            os.makedirs(folder, exist_ok=True)
            base = os.path.join(folder, name)
            degrade(condition, clean, audio, rate, seed, base + ".part.wav")
            os.replace(base + ".part.wav", base + ".wav")
            shutil.copy(midi, base + ".mid")
            write_truth(base, notes, pitch)
            made.append({"recording": f"{half}/{condition}/{kind}/{name}", "kind": kind, "number": number,
                         "half": half, "condition": condition, "font": font, "seconds": seconds})
    return made


def clear_earlier_corpus(out, parser):
    """Removes the recordings of a corpus made here before (their manifest
    names it as such), keeping the measured delays; refuses a folder with
    halves of unknown origin, or one left unfinished (no manifest yet)."""
    halves = [os.path.join(out, h) for h in ("tuning", "heldout") if os.path.exists(os.path.join(out, h))]
    if not halves:
        return
    if not os.path.exists(os.path.join(out, "corpus.json")):
        parser.error(f"{out} holds {', '.join(halves)} but no corpus.json: not a finished corpus of this tool; "
                     "remove them or choose another folder")
    os.remove(os.path.join(out, "corpus.json"))
    for half in halves:
        shutil.rmtree(half)


def measured_delays(out, fonts, wanted, jobs):
    """The start delay of each (font, sound), measured once and kept in OUT/onset-delays.json."""
    path = os.path.join(out, "onset-delays.json")
    delays = json.load(open(path)) if os.path.exists(path) else {}
    missing = sorted(f"{name}|{key}" for name, _ in fonts for key in wanted if f"{name}|{key}" not in delays)
    paths = dict(fonts)
    with concurrent.futures.ProcessPoolExecutor(jobs) as pool:
        found = pool.map(measure_delay, [paths[m.split("|")[0]] for m in missing], [m.split("|")[1] for m in missing])
        delays.update(zip(missing, found))
    os.makedirs(out, exist_ok=True)
    write_atomically(path, json.dumps(dict(sorted(delays.items())), indent=1) + "\n")
    return delays


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--pieces", type=int, default=12, help="pieces a kind (default 12: 6 to tune, 6 held out)")
    parser.add_argument("--seconds", type=float, default=12)
    parser.add_argument("--kinds", default=",".join(DEFAULT_KINDS), help="default: " + ",".join(DEFAULT_KINDS))
    parser.add_argument("--conditions", default=",".join(DEFAULT_CONDITIONS),
                        help=f"default: {','.join(DEFAULT_CONDITIONS)}; also {','.join(CONDITIONS[12:])}")
    parser.add_argument("--all-conditions", action="store_true", help="every recording in every condition")
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1), help="processes (default 6 at most)")
    args = parser.parse_args()
    kinds, conditions = args.kinds.split(","), args.conditions.split(",")
    for name in kinds:
        if name not in KINDS:
            parser.error(f"no kind '{name}': the kinds are {', '.join(KINDS)}")
    for name in conditions:
        if name not in CONDITIONS:
            parser.error(f"no condition '{name}': the conditions are {', '.join(CONDITIONS)}")
    for name, path in FONT_FILES:
        if name in REQUIRED_FONTS and not os.path.exists(path):
            parser.error(f"no sound font {path}: install fluid-soundfont-gm and timgm6mb-soundfont")
    fonts = [(name, path) for name, path in FONT_FILES if os.path.exists(path)]
    clear_earlier_corpus(args.out, parser)
    pieces = [(kind, n) for kind in kinds for n in range(1, args.pieces + 1)]
    wanted = sorted({k for kind, n in pieces if KINDS[kind][1] != "vowel"
                     for k in sound_keys(compose(kind, n, args.seconds))})
    delays = measured_delays(args.out, fonts, wanted, args.jobs)
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        jobs = [pool.submit(make_piece, args.out, kind, class_places(kinds)[kind], n, args.seconds, conditions,
                            args.all_conditions, fonts, delays) for kind, n in pieces]
        recordings = [r for job in jobs for r in job.result()]
    manifest = {"kinds": {k: {"attack": KINDS[k][4], "monophonic": not KINDS[k][3]} for k in kinds},
                "conditions": conditions,
                "fonts": [name for name, _ in fonts], "recordings": recordings}
    write_atomically(os.path.join(args.out, "corpus.json"), json.dumps(manifest, indent=1) + "\n")


if __name__ == "__main__":
    main()
