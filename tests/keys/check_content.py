#!/usr/bin/python3
"""Checks the rendered keys content from outside the instrument: every SFZ
file the own programs name exists, its regions cover each key of the range
once per velocity layer, its samples are 16-bit mono WAV files, and each loop
joins seamlessly (the samples before the loop end repeat those before the
loop start, which whole cycles guarantee).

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
                x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2") / 32768.0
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
