#!/usr/bin/env python3
"""Writes src/resources/fallback-ringtone.caf, the alarm's own ringtone.

A Core Audio Format file (open format: 'caff' header, 'desc' and 'data'
chunks) holding 16-bit big-endian mono PCM at 22050 Hz: three rising
two-tone chirps (880/1320 Hz, 0.18 s each with a soft attack and release),
a pause, then the same pattern once more: 1.6 seconds in all. The alarm
repeats it when the station cannot be played. Deterministic: running the
script again gives the same bytes.
"""
import math
import struct
import sys

RATE = 22050


def tone(freq, seconds, volume=0.5):
    n = int(RATE * seconds)
    ramp = int(RATE * 0.01)
    out = []
    for i in range(n):
        env = min(1.0, i / ramp, (n - 1 - i) / ramp)
        out.append(volume * env * math.sin(2 * math.pi * freq * i / RATE))
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def pattern():
    samples = []
    for freq in (880, 1100, 1320):
        samples += tone(freq, 0.18) + silence(0.04)
    return samples + silence(0.14)


def caf(samples):
    pcm = b"".join(struct.pack(">h", max(-32767, min(32767, int(s * 32767)))) for s in samples)
    desc = struct.pack(">dIIIIII", float(RATE), 0x6C70636D, 0x2, 2, 1, 1, 16)  # 'lpcm', signed int, big-endian
    out = b"caff" + struct.pack(">HH", 1, 0)
    out += b"desc" + struct.pack(">q", len(desc)) + desc
    out += b"data" + struct.pack(">q", len(pcm) + 4) + struct.pack(">I", 0) + pcm
    return out


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else "src/resources/fallback-ringtone.caf"
    with open(path, "wb") as f:
        f.write(caf(pattern() * 2))
