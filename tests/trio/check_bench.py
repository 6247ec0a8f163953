#!/usr/bin/python3
"""Runs the instrument benchmark on the three-oscillator synthesizer with an
8-note chord re-struck every 2 s and checks that it measured playing voices:
ours costs something per voice and was heard, and both peers (synthv1 and
mda's JX10) were heard playing the chord, so that both ratios were printed.
The timings themselves are not checked.

usage: check_bench.py <ondrel-host> <bundle>
"""
import re
import subprocess
import sys

host, bundle = sys.argv[1:3]
chord = "48,52,55,59,60,64,67,71"
args = [host, "bench", bundle, "--hold", chord, "--strike-every", "2", "--signal", "silence",
        "--seconds", "2", "--block", "64,512"]
run = subprocess.run(args, capture_output=True, text=True, timeout=600)
print(run.stdout)
if run.returncode != 0:
    sys.exit(f"bench answered {run.returncode}: {run.stderr}")
problems = []
ours = re.findall(r"8 held notes: (\S+) ns per voice per stereo frame \(output (\S+) dBFS RMS\)", run.stdout)
if len(ours) != 2 or any(float(v) <= 0.0 or float(level) < -60.0 for v, level in ours):
    problems.append(f"our cost per voice or our level is missing, not above 0 or silent: {ours}")
peers = re.findall(r"(\d+) voices: \S+ ns per voice; ours \S+, ours / (synthv1|JX10) \S+ \(its output (\S+) dBFS RMS\)",
                   run.stdout)
for name in ("synthv1", "JX10"):
    rows = [p for p in peers if p[1] == name]
    if len(rows) != 2:
        problems.append(f"{name}: {len(rows)} result lines, not 2")
    for voices, _, level in rows:
        if int(voices) != 8 or float(level) < -60.0:
            problems.append(f"{name}: {voices} voices at {level} dBFS: not playing the chord")
if problems:
    sys.exit("\n".join(problems))
