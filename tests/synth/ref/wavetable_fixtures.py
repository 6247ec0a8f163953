#!/usr/bin/python3
"""Audio files for the wavetable import, written with numpy/scipy and sox,
and the 16-bit tables the whole-cycle and single-cycle imports must give,
computed here independently (frame mean removed, whole table normalised to
+-32767, rounded half away from zero) as raw little-endian int16 files
"<name>.expect".

Argument: the folder to write into."""
import os
import subprocess
import sys

import numpy as np
from scipy.io import wavfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(24)
N = 2048


def path(name):
    return os.path.join(out, name)


def table16(frames):
    """frames: (F, 2048) float64 -> the normalised int16 table."""
    f = frames - frames.mean(axis=1, keepdims=True)
    peak = np.abs(f).max()
    v = np.clip(f * 32767.0 / peak, -32767, 32767)
    return (np.sign(v) * np.floor(np.abs(v) + 0.5)).astype("<i2")


def expect(name, frames):
    table16(np.asarray(frames, dtype=np.float64)).tofile(path(name + ".expect"))


def whole(x, cycles, wanted):
    """The cycles picked for `wanted` frames: first, last, even in between."""
    c = x.reshape(cycles, N)
    if wanted < 2:
        return c[:1]
    f = min(wanted, cycles)
    picks = [int(np.floor(i * (cycles - 1) / (f - 1) + 0.5)) for i in range(f)]
    return c[picks]


def saw(period, count, harmonics=None):
    n = np.arange(count)
    top = harmonics or int(period / 2 - 1)
    return sum(np.sin(2 * np.pi * k * n / period) / k for k in range(1, top + 1)) * 0.5


# Noise in four whole cycles: no pitch, so taken whole.
noise = (rng.uniform(-0.8, 0.8, 4 * N) + 0.05).astype(np.float32)
wavfile.write(path("noise4.wav"), 44100, noise)
expect("noise4", whole(noise.astype(np.float64), 4, 64))

# A hundred cycles of noise: 64 of them picked.
noise100 = rng.uniform(-0.5, 0.5, 100 * N).astype(np.float32)
wavfile.write(path("noise100.wav"), 44100, noise100)
expect("noise100", whole(noise100.astype(np.float64), 100, 64))

# Period 512 fits 2048 four times: whole cycles. Period 700 does not.
p512 = saw(512, 4 * N, 40).astype(np.float32)
wavfile.write(path("period512.wav"), 44100, p512)
expect("period512", whole(p512.astype(np.float64), 4, 64))
wavfile.write(path("period700.wav"), 44100, saw(700, 4 * N, 40).astype(np.float32))

# Three hundred cycles: more than 256, so a recording of a 256-sample period.
wavfile.write(path("cycles300.wav"), 44100, saw(256, 300 * N, 60).astype(np.float32))

# One short cycle of 600 samples at 48 kHz: resampled with harmonics 1..299.
cycle = (rng.uniform(-1, 1, 600) * 0.7).astype(np.float32)
wavfile.write(path("single600.wav"), 48000, cycle)
spectrum = np.fft.fft(cycle.astype(np.float64))
bins = np.zeros(N, dtype=complex)
for h in range(1, 300):
    bins[h] = spectrum[h] * N / 600
    bins[N - h] = np.conj(bins[h])
expect("single600", [np.real(np.fft.ifft(bins))])

# 3000 samples at 44.1 kHz: longer than 50 ms, so a recording.
wavfile.write(path("short3000.wav"), 44100, saw(100, 3000, 30).astype(np.float32))

# Stereo: the channels' mean is the noise of the first fixture.
side = rng.uniform(-0.1, 0.1, 4 * N).astype(np.float32)
wavfile.write(path("stereo.wav"), 44100, np.stack([noise + side, noise - side], axis=1))
stereo_mono = ((noise + side) + (noise - side)) / np.float32(2)
expect("stereo", whole(stereo_mono.astype(np.float64), 4, 64))

# Ten minutes at 8 kHz: a 100 Hz saw for the first minute, 200 Hz after it.
first = saw(80, 8000 * 60, 39)
rest = saw(40, 8000 * 540, 19)
wavfile.write(path("tenminutes.wav"), 8000, (np.concatenate([first, rest]) * 32767 * 0.5).astype("<i2"))

# Silence and noise without a pitch, both long enough to be recordings.
wavfile.write(path("silence.wav"), 44100, np.zeros(3 * 44100, dtype=np.float32))
subprocess.run(["sox", "-n", "-r", "44100", "-b", "16", "-c", "1", path("noise.wav"), "synth", "1", "whitenoise", "gain", "-6"],
               check=True)

# A sox-made sawtooth at 440 Hz, for the pitch cross-check with aubio.
subprocess.run(["sox", "-n", "-r", "48000", "-b", "32", "-e", "floating-point", "-c", "1", path("sox_saw440.wav"),
                "synth", "2", "sawtooth", "440", "gain", "-6"], check=True)

# A file in the export's layout (a "clm " chunk declaring 2048-sample cycles).
def clm_file(name, frames):
    data = np.asarray(frames, dtype="<f4").tobytes()
    text = b"<!>2048 10000000 wavetable (Ondrel OndSynth)"
    fmt = (16).to_bytes(4, "little") + (3).to_bytes(2, "little") + (1).to_bytes(2, "little") + \
        (44100).to_bytes(4, "little") + (176400).to_bytes(4, "little") + (4).to_bytes(2, "little") + \
        (32).to_bytes(2, "little")
    body = b"WAVE" + b"fmt " + fmt + b"clm " + len(text).to_bytes(4, "little") + text + \
        b"data" + len(data).to_bytes(4, "little") + data
    with open(path(name), "wb") as f:
        f.write(b"RIFF" + len(body).to_bytes(4, "little") + body)


clm_file("silentcycles.wav", np.zeros(4 * N))
# Ninety "cycles" of a 700-sample period: undeclared, a recording; declared,
# ninety whole cycles.
clm_saw = saw(700, 90 * N, 40).astype(np.float32)
clm_file("declared90.wav", clm_saw)
expect("declared90", whole(clm_saw.astype(np.float64), 90, 64))

# Not audio at all.
with open(path("notes.wav"), "w") as f:
    f.write("not a sound\n" * 20)

# A name longer than 40 characters.
wavfile.write(path("a-table-with-a-rather-long-name-for-its-slot-0123456789.wav"), 44100, noise)
