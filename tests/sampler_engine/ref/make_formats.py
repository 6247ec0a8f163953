#!/usr/bin/python3
"""Writes one 16-bit material in every container the sampler reads without a host.

usage: make_formats.py OUTDIR RATE CHANNELS FRAMES
Writes OUTDIR/material.f32 (the samples each decode must give, interleaved
float32: int16 / 32768) and material.wav (RIFF), material.rifx (RIFX,
big-endian), material.rf64 (RF64 with a ds64 chunk), material.aiff (FORM
AIFF) by hand from the WAVE and AIFF layouts, and material.flac through sox.
Also six.wav (six channels), long.wav (20 minutes of 8000 Hz mono) and
overdeclared.wav (a data chunk declaring 4 GiB that holds 1000 frames).
"""
import math
import os
import struct
import subprocess
import sys

import numpy as np


def fmt_chunk(channels, rate, big):
    e = ">" if big else "<"
    return b"fmt " + struct.pack(e + "I", 16) + struct.pack(e + "HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)


def riff(data, channels, rate, magic=b"RIFF", declared=None):
    big = magic == b"RIFX"
    e = ">" if big else "<"
    pcm = data.astype(e + "i2").tobytes()
    size = len(pcm) if declared is None else declared
    body = b"WAVE" + fmt_chunk(channels, rate, big) + b"data" + struct.pack(e + "I", size) + pcm
    return magic + struct.pack(e + "I", min(4 + len(body), 0xFFFFFFFF)) + body


def rf64(data, channels, rate):
    pcm = data.astype("<i2").tobytes()
    frames = len(data) // channels
    ds64 = b"ds64" + struct.pack("<I", 28) + struct.pack("<QQQI", 0, len(pcm), frames, 0)
    body = b"WAVE" + ds64 + fmt_chunk(channels, rate, False) + b"data" + struct.pack("<I", 0xFFFFFFFF) + pcm
    riff_size = 4 + len(body)
    ds64 = b"ds64" + struct.pack("<I", 28) + struct.pack("<QQQI", riff_size, len(pcm), frames, 0)
    body = b"WAVE" + ds64 + fmt_chunk(channels, rate, False) + b"data" + struct.pack("<I", 0xFFFFFFFF) + pcm
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body


def extended80(value):
    # IEEE 754 80-bit extended, as AIFF stores its sample rate
    exponent = int(math.floor(math.log2(value)))
    mantissa = int(value * (1 << (63 - exponent)))
    return struct.pack(">HQ", exponent + 16383, mantissa)


def aiff(data, channels, rate):
    pcm = data.astype(">i2").tobytes()
    frames = len(data) // channels
    comm = b"COMM" + struct.pack(">I", 18) + struct.pack(">hIh", channels, frames, 16) + extended80(rate)
    ssnd = b"SSND" + struct.pack(">I", 8 + len(pcm)) + struct.pack(">II", 0, 0) + pcm
    body = b"AIFF" + comm + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


def main():
    out, rate, channels, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    rng = np.random.default_rng(17)
    t = np.arange(frames) / rate
    cols = [0.6 * np.sin(2 * np.pi * (300 + 200 * c) * t) + 0.3 * rng.uniform(-1, 1, frames) for c in range(channels)]
    material = np.clip(np.round(np.stack(cols, axis=1) * 32767), -32768, 32767).astype(np.int16).reshape(-1)
    (material.astype(np.float32) / 32768.0).astype("<f4").tofile(os.path.join(out, "material.f32"))
    files = {
        "material.wav": riff(material, channels, rate),
        "material.rifx": riff(material, channels, rate, b"RIFX"),
        "material.rf64": rf64(material, channels, rate),
        "material.aiff": aiff(material, channels, rate),
    }
    for name, blob in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(blob)
    subprocess.run(["sox", os.path.join(out, "material.wav"), os.path.join(out, "material.flac")], check=True)

    six = np.clip(np.round(rng.uniform(-0.9, 0.9, (500, 6)) * 32767), -32768, 32767).astype(np.int16)
    with open(os.path.join(out, "six.wav"), "wb") as f:
        f.write(riff(six.reshape(-1), 6, 48000))
    (six[:, :2].astype(np.float32) / 32768.0).astype("<f4").tofile(os.path.join(out, "six.f32"))

    long_frames = 20 * 60 * 8000
    ramp = (np.arange(long_frames) % 20000 - 10000).astype(np.int16)
    with open(os.path.join(out, "long.wav"), "wb") as f:
        f.write(riff(ramp, 1, 8000))

    short = (np.arange(1000) * 13 % 4000 - 2000).astype(np.int16)
    with open(os.path.join(out, "overdeclared.wav"), "wb") as f:
        f.write(riff(short, 1, 48000, declared=0xFFFFFFF0))


main()
