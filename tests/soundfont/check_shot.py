#!/usr/bin/env python3
"""Checks the player's editor screenshots that ondrel-host shot writes.

    check_shot.py LOADED.png EMPTY.png

Both are 1000 x 292. With a bank loaded the group legend's line under the
first dials is drawn in near-white at (40, 264); with none the drop plate's
dark glass covers that spot.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'common'))
from pngread import read_png  # noqa: E402


def main():
    loaded = read_png(sys.argv[1])
    empty = read_png(sys.argv[2])
    for name, (w, h, _, _) in (('loaded', loaded), ('empty', empty)):
        if (w, h) != (1000, 292):
            sys.exit(f'{name} shot is {w} x {h}, not 1000 x 292')
    lit, dark = loaded[3][264][40], empty[3][264][40]
    if min(lit) < 200:
        sys.exit(f'no legend line in the loaded shot: {lit}')
    if max(dark) > 120:
        sys.exit(f'the empty shot shows more than the drop plate: {dark}')
    print('editor shots ok')


main()
