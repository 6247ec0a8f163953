"""Writer and reader of the sound-match state blob "ZDAE" with its source
record "SRC1", from the blob's tables.

state_ref.py read FILE
    Prints: size, pair count, then the 46 ids and the 46 values, then either
    0 (no record) or 1, L, similarity, note, rate, hold, tail, P, M, the path
    and name bytes, then the sum of the 160 level bytes and of the 1536 grid
    bytes.
state_ref.py write FILE SIM NOTE RATE HOLD TAIL PATH NAME LEVELDB GRIDDB
    Writes a blob with every parameter at 0.25 (ids 192 and 193 at -3 dB)
    and a source record whose levels are all LEVELDB and grid all GRIDDB.
"""
import struct
import sys

IDS = [0, 1, 2, 3, 4, 5, 6] + list(range(32, 48)) + list(range(64, 72)) + list(range(96, 109)) + [192, 193]


def level_byte(db):
    v = -2.0 * db
    v = min(max(v, 0.0), 255.0)
    return int(v + 0.5)


def write(path, sim, note, rate, hold, tail, src, name, level_db, grid_db):
    out = bytearray(b"ZDAE") + struct.pack("<II", 1, len(IDS))
    for i in IDS:
        out += struct.pack("<If", i, -3.0 if i >= 192 else 0.25)
    p = src.encode("utf-8")
    m = name.encode("utf-8")
    body = bytearray([1, sim, note]) + struct.pack("<fff", rate, hold, tail)
    body += bytes([len(p)]) + p + bytes([len(m)]) + m
    body += bytes([level_byte(level_db)] * 160) + bytes([level_byte(grid_db)] * 1536)
    out += b"SRC1" + struct.pack("<I", len(body)) + body
    open(path, "wb").write(out)


def read(path):
    b = open(path, "rb").read()
    assert b[:4] == b"ZDAE" and struct.unpack_from("<I", b, 4)[0] == 1
    count = struct.unpack_from("<I", b, 8)[0]
    ids = [struct.unpack_from("<I", b, 12 + 8 * i)[0] for i in range(count)]
    vals = [struct.unpack_from("<f", b, 16 + 8 * i)[0] for i in range(count)]
    fields = [len(b), count] + ids + vals
    rest = b[12 + 8 * count:]
    if not rest:
        fields.append(0)
    else:
        assert rest[:4] == b"SRC1"
        length = struct.unpack_from("<I", rest, 4)[0]
        body = rest[8:8 + length]
        rate, hold, tail = struct.unpack_from("<fff", body, 3)
        p = body[15]
        src = body[16:16 + p]
        m = body[16 + p]
        name = body[17 + p:17 + p + m]
        pic = body[17 + p + m:]
        fields += [1, length, body[1], body[2], rate, hold, tail, p, m] + list(src) + list(name)
        fields += [sum(pic[:160]), sum(pic[160:160 + 1536])]
    print(" ".join(repr(float(v)) for v in fields))


if sys.argv[1] == "read":
    read(sys.argv[2])
else:
    a = sys.argv[2:]
    write(a[0], int(a[1]), int(a[2]), float(a[3]), float(a[4]), float(a[5]), a[6], a[7], float(a[8]), float(a[9]))
