#!/usr/bin/env python3
"""Writes a "ZDMT" pair-list blob with struct: magic, version, pair count,
reserved 0, then (uint32 id, float32 value) pairs, all little-endian.
  [--out PATH] VERSION COUNT SIZE ID:VALUE ...: the pairs in order (values
  as Python floats: "nan", "inf" and "-5" work), the blob cut or zero-padded
  to SIZE bytes; written to PATH, else printed as hexadecimal."""
import struct
import sys

args = sys.argv[1:]
out = None
if args[:1] == ["--out"]:
    out, args = args[1], args[2:]
version, count, size = int(args[0]), int(args[1]), int(args[2])
data = b"ZDMT" + struct.pack("<Iii", version, count, 0)
for pair in args[3:]:
    pid, value = pair.split(":")
    data += struct.pack("<If", int(pid), float(value))
data = data[:size].ljust(size, b"\0")
if out:
    with open(out, "wb") as f:
        f.write(data)
else:
    print(data.hex())
