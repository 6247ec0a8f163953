#!/usr/bin/python3
"""Runs the instrument benchmark on the organ with an 8-key chord re-struck
every 2 s and checks that it measured playing keys: ours was measured and
heard, and both peers (setBfree and the Calf Organ) were heard playing the
chord. Prints our cost over each peer's; the timings themselves
are not checked (a sanitized build is no measure of speed).

usage: check_bench.py <ondrel-host> <bundle>
"""
import re
import subprocess
import sys

host, bundle = sys.argv[1:3]
chord = "48,55,60,64,67,71,74,79"
args = [host, "bench", bundle, "--hold", chord, "--strike-every", "2", "--signal", "silence",
        "--seconds", "4", "--block", "64,512"]
run = subprocess.run(args, capture_output=True, text=True, timeout=600)
print(run.stdout)
if run.returncode != 0:
    sys.exit(f"bench answered {run.returncode}: {run.stderr}")
problems = []
ours = re.findall(r"8 held notes: (\S+) ns per voice per stereo frame \(output (\S+) dBFS RMS\)", run.stdout)
# The organ's tone generators run whether keys are down or not, so its cost
# per key is a small difference of two timings and may come out at or below
# 0 on a loaded machine: only its presence and our level are checked.
if len(ours) != 2 or any(float(level) < -60.0 for _, level in ours):
    problems.append(f"our cost per key or our level is missing or silent: {ours}")
peers = re.findall(r"(\d+) voices: \S+ ns per voice; ours \S+, ours / (setBfree|Calf Organ) (\S+) "
                   r"\(its output (\S+) dBFS RMS\)", run.stdout)
for name in ("setBfree", "Calf Organ"):
    rows = [p for p in peers if p[1] == name]
    if len(rows) != 2:
        problems.append(f"{name}: {len(rows)} result lines, not 2")
    for voices, _, ratio, level in rows:
        print(f"ours / {name}: {ratio}")
        if float(level) < -60.0:
            problems.append(f"{name}: {voices} voices at {level} dBFS: not playing the chord")
if problems:
    sys.exit("\n".join(problems))
