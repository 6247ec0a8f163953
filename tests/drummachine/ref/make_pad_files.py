#!/usr/bin/python3
"""Writes the decoder's test files with sox, and beside each one what sox
itself decodes from it as mono (remix -) cut to 30 s, as raw float32.

usage: make_pad_files.py OUTDIR
Files: wav16.wav, wav24.wav, float.wav (RIFF), rifx.wav (RIFX, big-endian),
aiff.aiff, aifc.aifc (AIFF-C), flac.flac, all stereo at 48 kHz; mono.wav
(mono 16-bit at 44.1 kHz); long.wav (mono, 8 kHz, 40 s); each NAME with
NAME.f32 beside it. Also quiet.wav, mono 48 kHz 16-bit peaking at 0.5.
"""
import os
import subprocess
import sys

import numpy as np

out = sys.argv[1]
rng = np.random.default_rng(29)


def material(rate, seconds, channels, peak):
    t = np.arange(int(rate * seconds)) / rate
    chans = []
    for c in range(channels):
        x = np.sin(2 * np.pi * (220 + 110 * c) * t) * np.exp(-t * 3) + 0.3 * rng.standard_normal(len(t))
        chans.append(x)
    x = np.stack(chans, axis=1)
    return (x / np.max(np.abs(x)) * peak).astype("<f4")


def write(name, data, rate, args):
    src = os.path.join(out, "source.f32")
    data.tofile(src)
    path = os.path.join(out, name)
    subprocess.run(["sox", "-D", "-t", "f32", "-r", str(rate), "-c", str(data.shape[1]), src] + args + [path],
                   check=True)
    subprocess.run(["sox", "-V1", "-D", path, "-t", "f32", path + ".f32", "remix", "-", "trim", "0", "30"], check=True)
    os.remove(src)


stereo = material(48000, 1.5, 2, 0.8)
write("wav16.wav", stereo, 48000, ["-b", "16", "-t", "wavpcm"])
write("wav24.wav", stereo, 48000, ["-b", "24", "-t", "wavpcm"])
write("float.wav", stereo, 48000, ["-e", "floating-point", "-b", "32", "-t", "wav"])
write("rifx.wav", stereo, 48000, ["-b", "16", "-B", "-t", "wavpcm"])
write("aiff.aiff", stereo, 48000, ["-b", "16", "-t", "aiff"])
write("aifc.aifc", stereo, 48000, ["-b", "16", "-t", "aifc"])
write("flac.flac", stereo, 48000, ["-b", "16", "-t", "flac"])
write("mono.wav", material(44100, 1.0, 1, 0.8), 44100, ["-b", "16", "-t", "wavpcm"])
write("long.wav", material(8000, 40.0, 1, 0.8), 8000, ["-b", "16", "-t", "wavpcm"])
write("quiet.wav", material(48000, 0.5, 1, 0.5), 48000, ["-b", "16", "-t", "wavpcm"])
