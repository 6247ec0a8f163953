#!/usr/bin/env python3
"""Checks the player's editor screenshots that ondrel-host shot writes.

    check_shot.py LOADED.png EMPTY.png

Both are 1000 x 292. With a bank loaded the group legend's line under the
first dials is drawn in near-white at (40, 264); with none the drop plate's
dark glass covers that spot.
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and interlace == 0 and colour in (2, 6), 'unexpected PNG format'
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])


def main():
    loaded = read_png(sys.argv[1])
    empty = read_png(sys.argv[2])
    for name, (w, h, _) in (('loaded', loaded), ('empty', empty)):
        if (w, h) != (1000, 292):
            sys.exit(f'{name} shot is {w} x {h}, not 1000 x 292')
    if min(loaded[2](40, 264)) < 200:
        sys.exit(f'no legend line in the loaded shot: {loaded[2](40, 264)}')
    if max(empty[2](40, 264)) > 120:
        sys.exit(f'the empty shot shows more than the drop plate: {empty[2](40, 264)}')
    print('editor shots ok')


main()
