#!/usr/bin/python3
"""Checks the rendered keys content from outside the instrument: every SFZ
file the own programs name exists, its regions cover each key of the range
once per velocity layer, its samples are 16-bit mono WAV files, each loop
joins seamlessly (the samples before the loop end repeat those before the
loop start, which whole cycles guarantee) and each sample's fundamental lies
on its key, as a tuner sets it.

  check_content.py <content folder>
"""
import os
import re
import sys
import wave

import numpy as np

FILES = {
    "ElectricPiano/FM-Piano1/FM-Piano1.sfz": (28, 100),
    "ElectricPiano/FM-Tines/FM-Tines.sfz": (28, 100),
    "ElectricPiano/FM-Mellow/FM-Mellow.sfz": (28, 100),
    "ElectricPiano/Reed200/Reed200.sfz": (28, 100),
    "ElectricPiano/ElectricGrand/ElectricGrand.sfz": (28, 100),
    "ElectricPiano/PluckedReed/PluckedReed.sfz": (28, 100),
    "AcousticPiano/Upright/Upright.sfz": (21, 108),
    "Organ/PercussiveOrganEmulation/PercussiveOrganEmulation.sfz": (36, 96),
    "Organ/RockOrganEmulation/RockOrganEmulation.sfz": (36, 96),
    "Organ/DrawbarOrganEmulation/DrawbarOrganEmulation.sfz": (36, 96),
    "Keys/SynthKeys/SynthKeys.sfz": (36, 96),
}
SEAM = 32
# The fundamental is read over a quarter second from 20 ms on: before a
# detuned string pair's beat turns its sum over (above the top key) and, from
# the bottom key up, long enough to part it from its partials (lower down the
# tines' fundamental, swapping energy with the FM sidebands, has no steady
# pitch to read).
TUNE_FROM, TUNE_SECONDS, TUNE_KEYS, TUNE_CENTS = 0.02, 0.25, (43, 96), 0.5


def fundamental(x, rate, near):
    """The frequency near `near` where the Hann-windowed spectrum peaks: the
    highest bin of a 16 times zero-padded transform within 50 cents, placed
    between its neighbours by a parabola through their log magnitudes."""
    seg = x[int(TUNE_FROM * rate):int((TUNE_FROM + TUNE_SECONDS) * rate)]
    n = 16 * len(seg)
    spectrum = np.abs(np.fft.rfft(seg * np.hanning(len(seg)), n))
    lo, hi = (int(near * 2 ** (c / 1200) * n / rate) for c in (-50, 50))
    k = lo + int(np.argmax(spectrum[lo:hi + 1]))
    a, b, c = np.log(spectrum[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / n


def regions(path):
    text = re.sub(r"//[^\n]*", "", open(path).read())
    for chunk in text.split("<region>")[1:]:
        yield dict(re.findall(r"(\w+)=(\S+)", chunk))


def main():
    root = sys.argv[1]
    failures = []
    for rel, (low, high) in FILES.items():
        path = os.path.join(root, rel)
        if not os.path.isfile(path):
            failures.append("missing " + rel)
            continue
        cover = {}
        looped = 0
        for r in regions(path):
            for key in range(int(r["lokey"]), int(r["hikey"]) + 1):
                for vel in range(int(r["lovel"]), int(r["hivel"]) + 1):
                    cover[(key, vel)] = cover.get((key, vel), 0) + 1
            with wave.open(os.path.join(os.path.dirname(path), r["sample"])) as w:
                if w.getsampwidth() != 2 or w.getnchannels() != 1:
                    failures.append("%s: not 16-bit mono" % r["sample"])
                rate = w.getframerate()
                x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2") / 32768.0
            key = int(r["pitch_keycenter"])
            if TUNE_KEYS[0] <= key <= TUNE_KEYS[1]:
                want = 440.0 * 2 ** ((key - 69) / 12)
                off = 1200 * np.log2(fundamental(x, rate, want) / want)
                if abs(off) > TUNE_CENTS:
                    failures.append("%s: the fundamental is %+.2f cents off its key" % (r["sample"], off))
            if r.get("loop_mode") == "loop_continuous":
                looped += 1
                start, end = int(r["loop_start"]), int(r["loop_end"])
                if end != len(x) - 1:
                    failures.append("%s: the loop does not end the sample" % r["sample"])
                before_end = x[end - SEAM + 1:end + 1]
                before_start = x[start - SEAM:start]
                if np.max(np.abs(before_end - before_start)) > 2e-3:
                    failures.append("%s: the loop seam jumps" % r["sample"])
        wanted = {(k, v) for k in range(low, high + 1) for v in range(1, 128)}
        if set(cover) != wanted or any(n != 1 for n in cover.values()):
            failures.append("%s: keys %d..%d are not covered once per velocity" % (rel, low, high))
        sustained = rel.startswith("Organ/") or rel.startswith("Keys/")
        if sustained and looped == 0:
            failures.append("%s: a sustained sound without loops" % rel)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
