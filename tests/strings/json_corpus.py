#!/usr/bin/env python3
"""Writes the JSON reader's corpus with Python's json module as the reference.

For each text: NNN.txt holds the bytes and NNN.expect the verdict ("valid" or
"invalid"; valid means json accepts it and the root is an object) followed by
one line per value in document order: path, kind and value (numbers with %.17g,
strings as UTF-8 hex). Only texts inside the subset both readers share are
listed; the reader's wider number forms are checked in the C++ test.
"""
import json
import os
import sys

TEXTS = [
    '{}',
    '{"a": 1}',
    ' \t\r\n{"a" : [1, 2.5, -3e2, true, false, null]} \n',
    '{"nested": {"deeper": {"list": [[], {}, [[1]]]}}}',
    '{"dup": 1, "dup": 2, "dup": "three"}',
    '{"s": "plain", "e": "tab\\tnl\\nquote\\"slash\\/back\\\\"}',
    '{"u": "\\u00e9\\u20ac\\u0041"}',
    '{"u": "\\u00e9abc"}',
    '{"utf8": "caf\u00e9 \u2014 \u266b"}',
    '{"b": "\\b\\f\\r"}',
    '{"n": 0.1, "m": 1e-7, "big": 1.7976931348623157e308, "neg": -0.0}',
    '{"order": {"z": 1, "a": 2, "m": 3}}',
    '{"a": [1, 2, ]}',
    '{"a": 1,}',
    '[1, 2, 3]',
    '"just a string"',
    '{} x',
    '{"a" 1}',
    '{"a": }',
    '{"a": [1 2]}',
    '{"a": "unterminated}',
    '{"a": "bad \\q escape"}',
    '{a: 1}',
    '{"a": tru}',
    '',
    '   ',
    '{"a": {"b": [}}',
    '{"a": 1}}',
    '{"deep": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]}',
    '{"sections": [{"id": "vln", "articulations": {"sustain": {"zones": [{"file": "a.wav", "loop": [1, 2]}]}}}]}',
]


class Pairs(list):
    """An object as its member pairs in file order, duplicates kept."""


def flatten(value, path, out):
    if isinstance(value, Pairs):
        out.append(f"{path}\tobject\t{len(value)}")
        for i, (k, v) in enumerate(value):
            flatten(v, f"{path}/{i}:{k.encode('utf-8').hex()}", out)
    elif isinstance(value, list):
        out.append(f"{path}\tarray\t{len(value)}")
        for i, v in enumerate(value):
            flatten(v, f"{path}/{i}", out)
    elif value is True or value is False:
        out.append(f"{path}\tboolean\t{'true' if value else 'false'}")
    elif value is None:
        out.append(f"{path}\tnull\t-")
    elif isinstance(value, (int, float)):
        out.append(f"{path}\tnumber\t{float(value):.17g}")
    else:
        out.append(f"{path}\tstring\t{value.encode('utf-8').hex()}")


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for n, text in enumerate(TEXTS):
        with open(os.path.join(out_dir, f"{n:03d}.txt"), "wb") as f:
            f.write(text.encode("utf-8"))
        lines = []
        try:
            root = json.loads(text, object_pairs_hook=Pairs)
            valid = isinstance(root, Pairs)
        except ValueError:
            valid = False
        if valid:
            flatten(root, "", lines)
        with open(os.path.join(out_dir, f"{n:03d}.expect"), "w") as f:
            f.write(("valid" if valid else "invalid") + "\n")
            for line in lines:
                f.write(line + "\n")


if __name__ == "__main__":
    main()
