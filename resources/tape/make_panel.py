#!/usr/bin/env python3
"""Renders the tape machine's panel, tape_panel.png (960 x 600), with numpy
and zlib alone: a dark violet chassis, the cassette with its label strip and
window, the glass of the program display, counter, lamps and meters, the
four keys and a recessed well under every knob. The editor draws everything
that moves on top of it; the geometry is the editor's layout.

    make_panel.py OUT.png
"""
import struct
import sys
import zlib

import numpy as np

W, H = 960, 600
ys, xs = np.mgrid[0:H, 0:W].astype(np.float64) + 0.5
img = np.zeros((H, W, 3))


def rgb(hex_colour):
    return np.array([(hex_colour >> 16) & 255, (hex_colour >> 8) & 255, hex_colour & 255], dtype=np.float64)


def paint(cover, colour):
    """Blends colour over the image by the coverage 0..1."""
    cover = np.clip(cover, 0.0, 1.0)[..., None]
    img[:] = img * (1 - cover) + rgb(colour) * cover


def rounded(x, y, w, h, r):
    """Coverage of a rounded rectangle, antialiased over one pixel."""
    cx, cy = x + w / 2, y + h / 2
    qx = np.abs(xs - cx) - (w / 2 - r)
    qy = np.abs(ys - cy) - (h / 2 - r)
    d = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - r
    return 0.5 - d


def disc(cx, cy, r):
    return 0.5 - (np.hypot(xs - cx, ys - cy) - r)


# Chassis: a vertical violet gradient with a lighter top plate.
top, bottom = rgb(0x2A2436), rgb(0x17141F)
img[:] = top + (bottom - top) * (ys / H)[..., None]
paint(rounded(12, 12, 936, 576, 18) - rounded(14, 14, 932, 572, 16), 0x3A3348)
paint(rounded(24, 60, 912, 2, 1), 0x0E0C13)
paint(rounded(24, 392, 912, 2, 1), 0x0E0C13)

# Cassette: body, label strip, window.
paint(rounded(64, 100, 290, 170, 10), 0x1E1A27)
paint(rounded(66, 102, 286, 166, 9), 0x2C2638)
paint(rounded(83.2, 114.54, 147.2, 30.42, 3), 0xE4DFFF)
paint(rounded(83.2, 114.54, 147.2, 4, 2), 0xFF5FA8)
paint(rounded(118.8, 175.73, 178.4, 54.81, 6), 0x15131B)
paint(rounded(124.8, 181.73, 166.4, 42.81, 3), 0x0B0A0F)
for sx in (90, 330):
    paint(disc(sx, 250, 4), 0x15131B)

# Displays: program, counter, lamp row and the two meter rows.
paint(rounded(424, 86, 496, 70, 8), 0x0B0A0F)
paint(rounded(430, 92, 384, 31, 3), 0x120F18)
paint(rounded(818, 92, 95, 31, 3), 0x120F18)
paint(rounded(424, 158, 496, 38, 6), 0x0B0A0F)

# Keys: back, next, init, bypass.
for x in (420, 488, 556, 644):
    paint(rounded(x - 2, 244, 64, 36, 5), 0x0E0C13)
    paint(rounded(x, 246, 60, 30, 4), 0x3A3348)
    paint(rounded(x, 246, 60, 3, 2), 0x4B4460)

# Knob wells: (x, y, radius) of the editor's twelve knobs.
for cx, cy, r in ((846, 272, 34), (72, 472, 22), (156, 472, 22), (240, 476, 15), (312, 476, 15),
                  (434, 472, 22), (548, 472, 22), (632, 472, 22), (712, 476, 15), (822, 472, 22),
                  (910, 444, 11), (910, 522, 11)):
    paint(disc(cx, cy + 1.5, 1.3 * r + 9), 0x0E0C13)
    paint(disc(cx, cy, 1.3 * r + 8), 0x1E1A27)

rows = np.clip(np.rint(img), 0, 255).astype(np.uint8)
raw = b''.join(b'\x00' + rows[y].tobytes() for y in range(H))


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)


png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
open(sys.argv[1], 'wb').write(png)
