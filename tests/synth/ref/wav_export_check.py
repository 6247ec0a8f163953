#!/usr/bin/python3
"""Reads an exported wavetable file three ways: a short RIFF chunk walker,
sox's soxi and scipy.io.wavfile. Prints: format tag, channels, sample rate,
file bytes, "clm " chunk size, whether the chunk text starts "<!>2048"
(1 or 0), the samples scipy reads, soxi's rate, soxi's channels, soxi's
sample count, and the largest difference between scipy's samples and the
values given as further arguments (first and last sample)."""
import os
import struct
import subprocess
import sys
import warnings

from scipy.io import wavfile

name = sys.argv[1]
raw = open(name, "rb").read()
fmt = channels = rate = None
clm_size, clm_ok = -1, 0
at = 12
while at + 8 <= len(raw):
    cid, size = raw[at:at + 4], struct.unpack("<I", raw[at + 4:at + 8])[0]
    body = raw[at + 8:at + 8 + size]
    if cid == b"fmt ":
        fmt, channels, rate = struct.unpack("<HHI", body[:8])
    elif cid == b"clm ":
        clm_size, clm_ok = size, int(body.startswith(b"<!>2048"))
    at += 8 + size + (size & 1)
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    _, data = wavfile.read(name)


def soxi(flag):
    return subprocess.run(["soxi", flag, name], capture_output=True, text=True, check=True).stdout.strip()


first, last = float(sys.argv[2]), float(sys.argv[3])
diff = max(abs(float(data[0]) - first), abs(float(data[-1]) - last))
print(fmt, channels, rate, os.path.getsize(name), clm_size, clm_ok, len(data), soxi("-r"), soxi("-c"), soxi("-s"),
      diff)
