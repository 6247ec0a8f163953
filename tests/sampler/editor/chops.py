#!/usr/bin/python3
"""Independent references for the chop drag-out files.

make <dir>     loop.wav     30000 frames of 44.1 kHz stereo float tones (330 and 1870 Hz left, 550 Hz right)
               kick:01.wav  4000 frames of 44.1 kHz mono 16-bit noise
               beat.wav     144000 frames of 48 kHz mono clicks, one per 24000 frames (loop.take2.wav the same)
               octave.wav   loop.wav resampled by libsamplerate (best sinc) to half its length: the whole
                            file an octave up, so frame j stands for frame 2j of the original
               keys.txt     "start end semitones key" per case, the chop key of loop.wav's path as
                            FNV-1a (prime 0x100000001b3, basis 0x14650fb0739d0383) in hexadecimal
               reverse.txt  "seed n flags" per case: xorshift32 (13, 17, 5) per chop, reversed when x % 100 < 30
read <wav> <raw>  prints the header's fields as "name value" lines and what scipy.io.wavfile reads
               (rate, channels, frames, dtype); writes the samples as interleaved float32 into <raw>
"""
import ctypes
import struct
import sys
from pathlib import Path

import numpy as np
from scipy.io import wavfile


class SrcData(ctypes.Structure):
    _fields_ = [("data_in", ctypes.POINTER(ctypes.c_float)), ("data_out", ctypes.POINTER(ctypes.c_float)),
                ("input_frames", ctypes.c_long), ("output_frames", ctypes.c_long),
                ("input_frames_used", ctypes.c_long), ("output_frames_gen", ctypes.c_long),
                ("end_of_input", ctypes.c_int), ("src_ratio", ctypes.c_double)]


def resample(frames, ratio):
    lib = ctypes.CDLL("libsamplerate.so.0")
    channels = frames.shape[1]
    src = np.ascontiguousarray(frames, dtype=np.float32)
    out = np.zeros((int(len(frames) * ratio) + 16, channels), dtype=np.float32)
    d = SrcData()
    d.data_in = src.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
    d.data_out = out.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
    d.input_frames = len(src)
    d.output_frames = len(out)
    d.end_of_input = 1
    d.src_ratio = ratio
    assert lib.src_simple(ctypes.byref(d), 0, channels) == 0  # SRC_SINC_BEST_QUALITY
    return out[:d.output_frames_gen]


def chop_key(path, start, end, semitones):
    h = 0x14650fb0739d0383
    mask = (1 << 64) - 1

    def step(byte):
        nonlocal h
        h = ((h ^ byte) * 0x100000001b3) & mask

    for b in path.encode("utf-8"):
        step(b)
    for b in struct.pack("<q", start) + struct.pack("<q", end):
        step(b)
    if abs(semitones) >= 0.000001:
        for b in struct.pack("<d", semitones):
            step(b)
    return h


def reverse_flags(seed, n):
    x = seed if seed != 0 else 625341585
    flags = []
    for _ in range(n):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        flags.append(1 if x % 100 < 30 else 0)
    return flags


def make(out):
    out.mkdir(parents=True, exist_ok=True)
    rate = 44100
    t = np.arange(30000) / rate
    left = 0.5 * np.sin(2 * np.pi * 330 * t) + 0.25 * np.sin(2 * np.pi * 1870 * t)
    right = 0.4 * np.sin(2 * np.pi * 550 * t + 0.3)
    loop = np.stack([left, right], axis=1).astype(np.float32)
    wavfile.write(out / "loop.wav", rate, loop)
    rng = np.random.default_rng(7)
    wavfile.write(out / "kick:01.wav", rate, (rng.uniform(-0.5, 0.5, 4000) * 32767).astype(np.int16))
    wavfile.write(out / "octave.wav", rate, resample(loop, 0.5))
    beat = np.zeros(144000, dtype=np.float32)
    for k in range(0, 144000, 24000):
        beat[k:k + 200] = np.hanning(200) * 0.8
    wavfile.write(out / "beat.wav", 48000, beat)
    wavfile.write(out / "loop.take2.wav", 48000, beat)
    path = str(out / "loop.wav")
    with open(out / "keys.txt", "w") as f:
        for start, end, st in [(0, 1000, 0.0), (3000, 23000, 0.0), (3000, 23000, 12.0), (3000, 23000, -1.5),
                               (0, 30000, 2.0), (1, 1000, 0.0)]:
            f.write(f"{start} {end} {st!r} {chop_key(path, start, end, st):x}\n")
    with open(out / "reverse.txt", "w") as f:
        for seed, n in [(0, 10), (1, 10), (123456789, 16), (4294967295, 7)]:
            f.write(f"{seed} {n} " + " ".join(str(v) for v in reverse_flags(seed, n)) + "\n")


def read(wav, raw):
    data = Path(wav).read_bytes()
    fields = [("riff", data[0:4].decode()), ("riffSize", struct.unpack_from("<I", data, 4)[0]),
              ("format", struct.unpack_from("<H", data, 20)[0]), ("channels", struct.unpack_from("<H", data, 22)[0]),
              ("rate", struct.unpack_from("<I", data, 24)[0]), ("byteRate", struct.unpack_from("<I", data, 28)[0]),
              ("blockAlign", struct.unpack_from("<H", data, 32)[0]), ("bits", struct.unpack_from("<H", data, 34)[0]),
              ("fact", struct.unpack_from("<I", data, 44)[0]), ("dataTag", data[48:52].decode()),
              ("dataSize", struct.unpack_from("<I", data, 52)[0]), ("fileSize", len(data))]
    rate, samples = wavfile.read(wav)
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    fields += [("scipyRate", rate), ("scipyChannels", channels), ("scipyFrames", samples.shape[0]),
               ("scipyFloat32", 1 if samples.dtype == np.float32 else 0)]
    for name, value in fields:
        print(name, value)
    samples.astype(np.float32).tofile(raw)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(Path(sys.argv[2]))
    else:
        read(sys.argv[2], sys.argv[3])
