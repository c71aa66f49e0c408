#!/usr/bin/env python3
"""Writes the warning tone of the readouts (../wav/warning.wav): two short
beeps, 1000 Hz then 750 Hz, 16-bit mono at 22050 Hz, with soft edges so they
do not click. Run from anywhere."""
import math
import os
import struct
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 22050


def beep(freq, seconds, volume=0.5, edge=0.01):
    n = int(RATE * seconds)
    ramp = int(RATE * edge)
    out = []
    for i in range(n):
        gain = min(1.0, i / ramp, (n - 1 - i) / ramp)
        out.append(volume * gain * math.sin(2 * math.pi * freq * i / RATE))
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


if __name__ == "__main__":
    samples = beep(1000, 0.12) + silence(0.05) + beep(750, 0.18) + silence(0.1)
    folder = os.path.join(ROOT, "wav")
    os.makedirs(folder, exist_ok=True)
    with wave.open(os.path.join(folder, "warning.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples))
