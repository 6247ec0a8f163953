#!/usr/bin/python3
"""The beat-repeat effect's state blob, written and read from its field tables
alone, and the read head's kernel from numpy, for the tests beside this file.

  zdsf.py kernel OUT        4098 float64 kernel entries
  zdsf.py sinc DIR          the normal-speed sinc read of DIR/samples.f32 at
                            each of DIR/positions.f64, into DIR/read.f64
  zdsf.py factory OUT       the blob of a fresh instance
  zdsf.py cases DIR         blobs to refuse (NAME.refused) or accept (NAME.in,
                            NAME.json: the pairs and patterns they must give)
  zdsf.py read IN           the pairs and patterns of a blob, as JSON
  zdsf.py slots OUT T V     a fresh instance's blob with time slot T and
                            volume slot V selected
"""
import json
import math
import os
import struct
import sys

import numpy as np

DEFAULTS = [0, 0, 3, 0, 4, 1.5, 100, 100, 0, 0, 0, 0]


def repeat_each_beat(name, s):
    n = int(math.floor(1 / s + 0.5))
    pts = []
    for b in range(4):
        for j in range(n):
            pts += [(b + j * s, j * s, 0), (b + (j + 1) * s, j * s, 0)]
    return (name, 4.0, pts)


def gate(name, step, duty, levels, floor):
    n = int(math.floor(4 / step + 0.5))
    pts = []
    for i in range(n):
        s = np.float32(i) * np.float32(step)
        lv = levels[i % len(levels)]
        e = s + np.float32(duty) * np.float32(step)
        pts += [(s, lv, 0), (e, lv, 0), (e, floor, 0), (s + np.float32(step), floor, 0)]
    return (name, 4.0, pts)


def time_patterns():
    p = [("Normal", 4.0, [(0, 0, 0)])]
    p.append(("1/8 Repeat", 4.0, [q for b in range(4) for q in ((b, 0, 0), (b + .5, 0, 0), (b + .5, .5, 0), (b + 1, .5, 0))]))
    p.append(repeat_each_beat("1/16 Roll", 0.25))
    p.append(("Half Time", 4.0, [(0, 0, 0), (4, 2, 0)]))
    p.append(("Tape Stop", 4.0, [(0, 0, 0.5), (4, 2, 0)]))
    p.append(("Reverse", 4.0, [q for b in range(4) for q in ((b, 0, 0), (b + 1, 2, 0))]))
    p.append(("Scratch", 4.0, [(k / 16, 0.35 * (1 - math.cos(k / 16 * 6.28318530717958)), 0) for k in range(65)]))
    p.append(("Backspin", 4.0, [(0, 0, 0), (3, 0, 0), (4, 3, 0)]))
    build = [(0, 0, 0), (1, 0, 0)]
    for b, s in ((1, .5), (2, .25), (3, .125)):
        for j in range(int(1 / s)):
            build += [(b + j * s, j * s, 0), (b + (j + 1) * s, j * s, 0)]
    p.append(("Build", 4.0, build))
    p.append(("Double", 4.0, [(0, 2, 0), (2, .0625, 0), (2, 2, 0), (4, .0625, 0)]))
    p.append(repeat_each_beat("Stutter", 0.125))
    p.append(("1/4 Repeat", 4.0, [(0, 0, 0), (1, 0, 0), (1, 1, 0), (2, 1, 0), (2, 0, 0), (3, 0, 0), (3, 1, 0), (4, 1, 0)]))
    return p


def volume_patterns():
    p = [("Open", 4.0, [(0, 1, 0)])]
    p.append(gate("1/8 Gate", .5, .6, [1], 0))
    p.append(gate("1/16 Gate", .25, .6, [1], 0))
    p.append(gate("Trance", .25, .8, [1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0], 0))
    p.append(("Swell", 4.0, [(0, 0, 0.3), (4, 1, 0)]))
    p.append(("Pump", 4.0, [q for a in range(4) for q in ((a, 0, -.5), (np.float32(a) + np.float32(.7), 1, 0), (a + 1, 1, 0))]))
    lv = [1, .2, 1, 1, .2, 1, .5, 1]
    p.append(("Chop", 4.0, [q for i in range(8) for q in ((i / 2, lv[i], 0), (i / 2 + .5, lv[i], 0))]))
    p.append(("Fade Out", 4.0, [(0, 1, 0), (4, 0, 0)]))
    p.append(gate("Offbeat", 1, .5, [.12], 1))
    p.append(gate("Triplet", 0.33333334, .6, [1], 0))
    p.append(("Stab", 4.0, [(k / 16, math.exp(-5 * (k / 16 - math.floor(k / 16))), 0) for k in range(65)]))
    p.append(("Mute", 4.0, [(0, 0, 0)]))
    return p


def record(lane, slot, name, length, points, count=None, name_len=None):
    nb = name.encode() if isinstance(name, str) else name
    if name_len is None:
        name_len = len(nb)
        if name_len > 255:
            name_len = 255
            while name_len > 0 and (nb[name_len] & 0xC0) == 0x80:
                name_len -= 1
    pts = points[:512]
    if count is None:
        count = len(pts)
    out = struct.pack("<BBH", lane, slot, name_len) + nb[:name_len] + struct.pack("<fI", length, count)
    for x, y, c in pts:
        out += struct.pack("<fff", x, y, c)
    return out


def blob(pairs=None, records=None, end=b"END!", magic=b"ZDSF", version=1, n=None, p=None):
    if pairs is None:
        pairs = list(enumerate(DEFAULTS))
    if records is None:
        records = factory_records()
    out = magic + struct.pack("<II", version, len(pairs) if n is None else n)
    for i, v in pairs:
        out += struct.pack("<If", i, v)
    out += struct.pack("<I", len(records) if p is None else p)
    for r in records:
        out += r
    return out + end


def factory_records():
    t, v = time_patterns(), volume_patterns()
    return [record(0, i, *t[i]) for i in range(12)] + [record(1, i, *v[i]) for i in range(12)]


def read(data):
    """Pairs and {(lane, slot): pattern} of an accepted blob, None when refused."""
    if len(data) < 12 or data[:4] != b"ZDSF":
        return None
    version, n = struct.unpack_from("<II", data, 4)
    if version != 1 or n > 4096:
        return None
    at = 12
    if at + 8 * n > len(data):
        return None
    pairs = [struct.unpack_from("<If", data, at + 8 * i) for i in range(n)]
    at += 8 * n
    if at + 4 > len(data):
        return None
    (p,) = struct.unpack_from("<I", data, at)
    at += 4
    if p > 4096:
        return None
    patterns = {}
    for _ in range(p):
        if at + 4 > len(data):
            return None
        lane, slot, L = struct.unpack_from("<BBH", data, at)
        at += 4
        if at + L + 8 > len(data):
            return None
        name = data[at:at + L]
        at += L
        length, c = struct.unpack_from("<fI", data, at)
        at += 8
        if c > 512 or at + 12 * c > len(data):
            return None
        pts = [struct.unpack_from("<fff", data, at + 12 * k) for k in range(c)]
        at += 12 * c
        if lane <= 1 and slot <= 11:
            patterns[(lane, slot)] = (name, length, pts)
    if data[at:at + 4] != b"END!":
        return None
    return pairs, patterns


def finite(v):
    return v if math.isfinite(v) else None


def as_json(parsed):
    pairs, patterns = parsed
    return {
        "pairs": [[i, finite(v)] for i, v in pairs],
        "patterns": [{"lane": k[0], "slot": k[1], "name": list(v[0]), "length": finite(v[1]), "points": [list(q) for q in v[2]]}
                     for k, v in sorted(patterns.items())],
    }


def cases(d):
    os.makedirs(d, exist_ok=True)
    good = blob()
    six_hundred = [(k / 150, (k % 7) / 7, 0) for k in range(600)]
    # A name of 254 ASCII bytes and then a two-byte character: cut before it.
    long_name = "a" * 254 + "\u00e9tude"
    refused = {
        "empty": b"",
        "short": good[:11],
        "foreign": b"ZDSX" + good[4:],
        "version2": blob(version=2),
        "n4097": blob(n=4097),
        "pairs-cut": good[:12 + 8 * 12 - 3],
        "p4097": blob(p=4097),
        "no-p": good[:12 + 8 * 12 + 2],
        "c513": blob(records=[record(0, 3, "x", 4.0, [(0, 0, 0)] * 513, count=513) + struct.pack("<fff", 0, 0, 0)]),
        "record-past-end": blob(records=[record(0, 1, "x", 4.0, [(0, 0, 0)] * 4, count=5)], end=b""),
        "name-past-end": good[:12 + 96 + 4 + 4 + 3],
        "no-end": good[:-4],
        "wrong-end": good[:-4] + b"END?",
    }
    accepted = {
        "factory": good,
        "trailing": good + b"more bytes",
        "lane2": blob(records=[record(2, 0, "other", 4.0, [(0, 5, 0)]), record(0, 1, "kept", 2.0, [(0, 1, 0), (2, 0, 0)])]),
        "p0": blob(pairs=[(0, 5.0), (7, 40.0), (3, 1e9), (99, 1.0), (8, float("nan"))], records=[]),
        "many-points": blob(records=[record(1, 4, "many", 4.0, six_hundred)]),
        "long-name": blob(records=[record(0, 2, long_name, 3.0, [(0, 1, 0)])]),
        "later-wins": blob(records=[record(0, 5, "first", 4.0, [(0, 1, 0)]), record(0, 5, "second", 8.0, [(1, 2, 0.25)])]),
        "nan-length": blob(records=[record(0, 3, "nan", float("nan"), [(0, 0, 0), (4, 2, 0)])]),
    }
    names = []
    for name, data in refused.items():
        assert read(data) is None, name
        open(os.path.join(d, name + ".in"), "wb").write(data)
        open(os.path.join(d, name + ".refused"), "w").write("")
        names.append(name)
    for name, data in accepted.items():
        parsed = read(data)
        assert parsed is not None, name
        open(os.path.join(d, name + ".in"), "wb").write(data)
        open(os.path.join(d, name + ".json"), "w").write(json.dumps(as_json(parsed)))
        names.append(name)
    open(os.path.join(d, "cases.txt"), "w").write("\n".join(names) + "\n")


def kernel_entries():
    d = np.arange(4098) / 256.0
    x = 0.9 * d
    w = np.i0(8.6 * np.sqrt(np.maximum(0.0, 1 - (d / 16) ** 2))) / np.i0(8.6)
    return np.where(d < 16, 0.9 * np.sinc(x) * w, 0.0)


def kernel(path):
    kernel_entries().astype("<f8").tofile(path)


def sinc_read(d):
    """The windowed sinc at speed 1 in double: taps i - 15 .. i + 16 around
    floor(pos), each weighted by the float table linearly interpolated at its
    distance times 256, the sum divided by the sum of the weights."""
    x = np.fromfile(os.path.join(d, "samples.f32"), "<f4").astype(np.float64)
    positions = np.fromfile(os.path.join(d, "positions.f64"), "<f8")
    table = kernel_entries().astype(np.float32).astype(np.float64)
    out = []
    for p in positions:
        i = math.floor(p)
        j = np.arange(i - 15, i + 17)
        scaled = np.abs(j - p) * 256.0
        k = np.floor(scaled).astype(int)
        w = np.where(scaled < 4096.0, table[k] + (table[k + 1] - table[k]) * (scaled - k), 0.0)
        out.append(np.dot(w, x[j]) / w.sum())
    np.array(out).astype("<f8").tofile(os.path.join(d, "read.f64"))


def main():
    cmd, arg = sys.argv[1], sys.argv[2]
    if cmd == "kernel":
        kernel(arg)
    elif cmd == "sinc":
        sinc_read(arg)
    elif cmd == "factory":
        data = blob()
        assert len(data) == 7263
        open(arg, "wb").write(data)
    elif cmd == "cases":
        cases(arg)
    elif cmd == "slots":
        pairs = list(enumerate(DEFAULTS))
        pairs[0] = (0, float(sys.argv[3]))
        pairs[1] = (1, float(sys.argv[4]))
        open(arg, "wb").write(blob(pairs))
    elif cmd == "read":
        parsed = read(open(arg, "rb").read())
        print(json.dumps(None if parsed is None else as_json(parsed)))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
