"""Independent pitch track of a speech recording for the pitch detector test.

Usage: voice_pitch_ref.py IN.wav OUT.f32 MIN_HZ MAX_HZ

Writes the recording as raw little-endian float32 samples to OUT.f32 and
prints "rate <Hz>" followed by one line "<time s> <f0 Hz>" every 5 ms where
the frame is clearly voiced. The estimate is the normalised autocorrelation
method: within a 40 ms frame the lag with the highest correlation between the
frame and its lagged copy, taking the shortest lag that reaches 95% of the best
to avoid sub-octaves, refined by a parabola through the neighbouring lags.
"""
import sys

import numpy as np
from scipy.io import wavfile


def main():
    wav_path, raw_path = sys.argv[1], sys.argv[2]
    min_hz, max_hz = float(sys.argv[3]), float(sys.argv[4])
    rate, data = wavfile.read(wav_path)
    if data.ndim > 1:
        data = data[:, 0]
    if data.dtype == np.int16:
        x = data.astype(np.float64) / 32768.0
    else:
        x = data.astype(np.float64)
    x.astype('<f4').tofile(raw_path)

    print(f"rate {rate}")
    frame = int(0.040 * rate)
    hop = int(0.005 * rate)
    lo = int(np.floor(rate / max_hz))
    hi = int(np.ceil(rate / min_hz)) + 1
    peak = np.max(np.abs(x)) if len(x) else 0.0
    for start in range(0, len(x) - frame - hi - 1, hop):
        win = x[start:start + frame]
        seg = x[start:start + frame + hi + 1]
        e0 = np.dot(win, win)
        if e0 < (0.03 * peak) ** 2 * frame:
            continue
        cross = np.correlate(seg, win, mode='valid')  # lags 0..hi+1
        sq = np.concatenate(([0.0], np.cumsum(seg * seg)))
        lagged = sq[frame:frame + hi + 2] - sq[0:hi + 2]
        r = cross / np.sqrt(e0 * np.maximum(lagged, 1e-30))
        band = r[lo:hi + 1]
        best = np.max(band)
        if best < 0.8:
            continue
        # Shortest lag that is a local peak within 5% of the best.
        cands = [t for t in range(max(lo, 1), hi + 1)
                 if r[t] >= 0.95 * best and r[t] >= r[t - 1] and r[t] >= r[t + 1]]
        if not cands:
            continue
        t = cands[0]
        a, b, c = r[t - 1], r[t], r[t + 1]
        denom = a - 2 * b + c
        shift = 0.5 * (a - c) / denom if denom < 0 else 0.0
        centre = (start + frame / 2) / rate
        print(f"{centre:.6f} {rate / (t + shift):.4f}")


if __name__ == "__main__":
    main()
