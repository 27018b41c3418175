#!/usr/bin/python3
"""Writes the project's onset evaluation corpus: recordings with known note
starts, each beside a list of them (NAME.onsets, one time in seconds a line).

    make-onset-corpus.py OUT [--rates 44100,96000] [--files 3] [--seconds 20]

OUT/RATE/KIND/KIND-N.wav for four kinds of recording:
  plucked        plucked and struck notes: sharp attacks, free decays, a
                 click on the struck ones, some notes overlapping
  bowed          bowed-like notes: slow attacks (80 to 250 ms), vibrato,
                 bow noise, legato from note to note
  noisy-plucked  the plucked recordings with hiss, hum and crackle, as an
                 old recording has them
  noisy-bowed    the bowed recordings likewise
The same scores are rendered at every rate, so that the kinds and rates
differ only in what they are.
"""

import argparse
import os
import wave

import numpy as np


def midi_hz(note):
    return 440.0 * 2 ** ((note - 69) / 12)


def plucked_score(rng, seconds):
    notes, t, pitch = [], 0.3, 55
    while t < seconds - 1.0:
        pitch = int(np.clip(pitch + rng.randint(-7, 8), 40, 84))
        notes.append((t, pitch, rng.uniform(0.35, 1.0), rng.rand() < 0.4))
        t += rng.uniform(0.25, 0.7)
    return notes


def bowed_score(rng, seconds):
    notes, t, pitch = [], 0.3, 60
    while t < seconds - 1.5:
        pitch = int(np.clip(pitch + rng.randint(-5, 6), 48, 79))
        length = rng.uniform(0.6, 1.3)
        notes.append((t, pitch, length, rng.uniform(0.08, 0.25)))
        t += length
    return notes


def render_plucked(notes, rate, seconds, rng):
    out = np.zeros(int(seconds * rate))
    for start, pitch, level, struck in notes:
        n = min(int(2.5 * rate), out.size - int(start * rate))
        t = np.arange(n) / rate
        f = midi_hz(pitch)
        tone = np.zeros(n)
        for h in range(1, 11):
            # struck strings are a little stiff: their partials run sharp
            partial = h * f * (np.sqrt(1 + 0.0004 * h * h) if struck else 1.0)
            if partial > rate / 2.2:
                break
            tone += np.sin(2 * np.pi * partial * t + rng.uniform(0, 2 * np.pi)) / h * np.exp(-t * (2.0 + 0.9 * h))
        tone *= np.minimum(1.0, t / 0.002)
        if struck:
            click = int(0.004 * rate)
            tone[:click] += rng.randn(click) * np.exp(-np.arange(click) / (0.001 * rate)) * 0.5
        i = int(start * rate)
        out[i:i + n] += level * tone
    return out


def render_bowed(notes, rate, seconds, rng):
    out = np.zeros(int(seconds * rate))
    for start, pitch, length, attack in notes:
        n = min(int((length + 0.08) * rate), out.size - int(start * rate))
        t = np.arange(n) / rate
        # vibrato grows in after the attack; the bow pressure breathes a little
        depth = 0.3 * np.minimum(1.0, t / (attack + 0.2))
        cents = depth * np.sin(2 * np.pi * 5.5 * t + rng.uniform(0, 2 * np.pi))
        phase = 2 * np.pi * np.cumsum(midi_hz(pitch) * 2 ** (cents / 12)) / rate
        tone = sum(np.sin(h * phase) / h ** 1.2 for h in range(1, 9) if h * midi_hz(pitch) < rate / 2.2)
        envelope = np.where(t < attack, 0.5 - 0.5 * np.cos(np.pi * t / attack), 1.0)
        envelope *= np.clip((length + 0.08 - t) / 0.08, 0, 1) * (1 + 0.05 * np.sin(2 * np.pi * 1.3 * t))
        bow = np.convolve(rng.randn(n), np.ones(8) / 8, mode="same") * 0.02
        i = int(start * rate)
        out[i:i + n] += 0.5 * envelope * (tone + bow)
    return out


def age(audio, rate, rng):
    """Hiss, mains hum and crackle, as on an old recording."""
    n = audio.size
    hiss = np.convolve(rng.randn(n), np.ones(4) / 4, mode="same") * 0.02
    hum = 0.01 * np.sin(2 * np.pi * 50 * np.arange(n) / rate)
    crackle = np.zeros(n)
    clicks = rng.rand(n) < 25.0 / rate
    crackle[clicks] = rng.choice([-1, 1], clicks.sum()) * rng.uniform(0.05, 0.3, clicks.sum())
    decay = np.exp(-np.arange(int(0.001 * rate)) / (0.0002 * rate))
    return audio + hiss + hum + np.convolve(crackle, decay)[:n]


def write_wav(path, audio, rate):
    audio = audio / max(1e-9, np.max(np.abs(audio))) * 0.8
    pcm = np.round(audio * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--rates", default="44100,96000")
    parser.add_argument("--files", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    for rate in [int(r) for r in args.rates.split(",")]:
        for n in range(args.files):
            for kind in ("plucked", "bowed"):
                score_rng = np.random.RandomState(1000 * n + (1 if kind == "plucked" else 2))
                notes = (plucked_score if kind == "plucked" else bowed_score)(score_rng, args.seconds)
                render = render_plucked if kind == "plucked" else render_bowed
                clean = render(notes, rate, args.seconds, np.random.RandomState(7 + n))
                for name, audio in ((kind, clean), ("noisy-" + kind, age(clean, rate, np.random.RandomState(11 + n)))):
                    folder = os.path.join(args.out, str(rate), name)
                    os.makedirs(folder, exist_ok=True)
                    base = os.path.join(folder, f"{name}-{n + 1}")
                    write_wav(base + ".wav", audio, rate)
                    with open(base + ".onsets", "w") as f:
                        f.writelines(f"{note[0]:.6f}\n" for note in notes)


if __name__ == "__main__":
    main()
