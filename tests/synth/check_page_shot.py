#!/usr/bin/env python3
"""Checks the wavetable editor page's screenshot that ondrel-host shot writes
with --invoke openWaveEditor:0.

    check_page_shot.py PAGE.png

The page covers the whole 1280 x 716 editor: outside its card the editor's
picture is dimmed by black at alpha 165 (so nothing brighter than 90 of 255
shows); inside the card, left of the canvas, the card's fill (30, 30, 30);
above the canvas's wave area, between the tiles and the grid selector, the
well's fill (23, 23, 23).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'common'))
from pngread import read_png  # noqa: E402


def main():
    w, h, _, rows = read_png(sys.argv[1])
    if (w, h) != (1280, 716):
        sys.exit(f'page shot is {w} x {h}, not 1280 x 716')
    brightest = max(max(rows[y][x]) for y in range(0, 50, 3) for x in range(0, w, 7))
    if brightest > 91:
        sys.exit(f'the editor above the card is not dimmed: {brightest}')
    for (x, y), want, what in (((48, 400), (30, 30, 30), 'card'), ((700, 128), (23, 23, 23), 'canvas well')):
        got = tuple(rows[y][x][:3])
        if got != want:
            sys.exit(f'the {what} at ({x}, {y}) is {got}, not {want}')
    print('wavetable editor page shot ok')


main()
