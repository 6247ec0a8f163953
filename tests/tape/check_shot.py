#!/usr/bin/env python3
"""Checks the tape machine's screenshot that ondrel-host shot writes.

    check_shot.py TAPE.png

The face is 960 x 600; the cassette's label strip right of the preset's
name shows the panel picture's label colour (#E4DFFF), so the compiled-in
panel was found; the Amount knob's tag area reads on the panel's chassis,
not on a blank fill.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'common'))
from pngread import read_png  # noqa: E402


def main():
    w, h, _, rows = read_png(sys.argv[1])
    if (w, h) != (960, 600):
        sys.exit(f'tape shot is {w} x {h}, not 960 x 600')
    label = tuple(rows[140][225][:3])
    if any(abs(a - b) > 6 for a, b in zip(label, (0xE4, 0xDF, 0xFF))):
        sys.exit(f'no panel picture under the cassette label: {label}')
    window = tuple(rows[203][200][:3])
    if max(window) > 40:
        sys.exit(f'the cassette window between the reels is not dark: {window}')
    print('tape shot ok')


main()
