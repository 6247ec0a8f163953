#!/usr/bin/python3
"""Checks that the command-line host places drum hits sample-exactly: the
kick rendered alone starts at frame 24000 (0.5 s at 48 kHz) with silence
before it, and adding the snare at 1.0 s changes nothing before frame 48000
and the output from that frame on.

usage: check_notes.py kick.wav both.wav
"""
import struct
import sys

import numpy as np


def read_float_wav(path):
    data = open(path, "rb").read()
    at = 12
    channels = None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt, channels = struct.unpack("<HH", body[:4])
            if fmt != 3:
                sys.exit(f"{path}: not a float WAV")
        elif tag == b"data":
            return np.frombuffer(body, dtype="<f4").reshape(-1, channels)
        at += 8 + size + (size & 1)
    sys.exit(f"{path}: no data chunk")


kick = read_float_wav(sys.argv[1])
both = read_float_wav(sys.argv[2])
problems = []
sounding = np.nonzero(np.any(kick != 0.0, axis=1))[0]
if len(sounding) == 0 or sounding[0] != 24000:
    problems.append(f"the kick starts at {sounding[:1]}, not 24000")
differ = np.nonzero(np.any(both != kick, axis=1))[0]
if len(differ) == 0 or differ[0] != 48000:
    problems.append(f"the snare changes the output from {differ[:1]}, not 48000")
if problems:
    sys.exit("\n".join(problems))
print("kick at 24000, snare at 48000")
