"""Checks a written user preset file against C's printf, base64 and ISO 8601.

Usage: preset_file_ref.py FILE STATEVERSION NAME_HEX TABLES VALUE...
VALUE are the 84 parameter values as written by the test (float32 given as
decimal text); TABLES is "-" or slot:frames:name_hex:seed entries joined by ","
whose samples are ((seed + 7919 * i) mod 65536) - 32768.
Prints one line: header_ok params_ok created_ok tables_ok line_count.
"""
import base64
import datetime
import struct
import sys

import numpy as np

path, version, name_hex, tables = sys.argv[1:5]
values = [float(np.float32(v)) for v in sys.argv[5:]]
lines = open(path, "rb").read().decode("utf-8").split("\n")
assert lines[-1] == ""
lines = lines[:-1]

name = bytes.fromhex(name_hex).decode("utf-8").strip()
header_ok = lines[0:5] == ["OndSynth Preset", "format = 1", "stateVersion = " + version, "params = 84",
                           "name = " + name] and lines[6] == ""

created = lines[5]
created_ok = False
if created.startswith("created = "):
    stamp = created[len("created = "):]
    when = datetime.datetime.fromisoformat(stamp)
    created_ok = (when.tzinfo is None and when.isoformat(timespec="seconds") == stamp
                  and abs((datetime.datetime.now() - when).total_seconds()) < 120)

names = [line.split("    # ", 1)[1] if "    # " in line else "" for line in lines[7:91]]
params_ok = all(lines[7 + i] == "%d = %s    # %s" % (i, "%g" % values[i], names[i]) and names[i]
                for i in range(84))

expected_tables = []
if tables != "-":
    for entry in tables.split(","):
        slot, frames, table_hex, seed = entry.split(":")
        frames, seed = int(frames), int(seed)
        samples = [((seed + 7919 * i) % 65536) - 32768 for i in range(frames * 2048)]
        raw = struct.pack("<%dh" % len(samples), *samples)
        expected_tables.append("wavetable%s = %d %s %s" % (
            slot, frames, base64.b64encode(bytes.fromhex(table_hex)).decode("ascii"),
            base64.b64encode(raw).decode("ascii")))
tables_ok = lines[91:] == expected_tables

print(int(header_ok), int(params_ok), int(created_ok), int(tables_ok), len(lines))
