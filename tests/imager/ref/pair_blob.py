"""Writes a pair-list state blob for the tests, as hex on one line.

  pair_blob.py <magic> <version> <count> [<id>:<value>]...

The header is the four magic bytes, then version, count and a zero word as
little-endian 32-bit integers; each pair is a little-endian uint32 id and
float32 value ("nan" and "inf" are accepted).
"""
import struct
import sys


def main(args):
    magic, version, count = args[0].encode('ascii'), int(args[1]), int(args[2])
    blob = magic + struct.pack('<IiI', version, count, 0)
    for pair in args[3:]:
        ident, value = pair.split(':')
        blob += struct.pack('<If', int(ident), float(value))
    print(blob.hex())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
