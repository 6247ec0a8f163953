#!/usr/bin/python3
"""Runs the instrument benchmark on the sampler with notes held and checks
that it measured playing voices: ours costs something per voice, and both
peers (FluidSynth and samplv1) were heard playing the held notes (their
output well above silence). The timings themselves are not checked.

usage: check_bench.py <ondrel-host> <bundle> <material dir from material.py>
"""
import re
import subprocess
import sys

host, bundle, material = sys.argv[1:4]
notes = "48,50,52,53,55,57,59,60,62,64,65,67,69,71,72,74"
run = subprocess.run([host, "bench", bundle, "--state", material + "/sampler.ysmp", "--hold", notes,
                      "--peer-sample", material + "/tone.wav", "--signal", "silence", "--seconds", "0.5",
                      "--block", "64,512"], capture_output=True, text=True, timeout=600)
print(run.stdout)
if run.returncode != 0:
    sys.exit(f"bench answered {run.returncode}: {run.stderr}")

ours = re.findall(r"16 held notes: (\S+) ns per voice", run.stdout)
peers = re.findall(r"(\d+) voices: \S+ ns per voice; ours \S+, ours / (FluidSynth|samplv1) \S+ "
                   r"\(its output (\S+) dBFS RMS\)", run.stdout)
problems = []
if len(ours) != 2 or any(float(v) <= 0.0 for v in ours):
    problems.append("our cost per voice is missing or not above 0")
for name in ("FluidSynth", "samplv1"):
    rows = [p for p in peers if p[1] == name]
    if len(rows) != 2:
        problems.append(f"{name}: {len(rows)} result lines, not 2")
    for voices, _, level in rows:
        if int(voices) < 16 or float(level) < -40.0:
            problems.append(f"{name}: {voices} voices at {level} dBFS: not playing the held notes")
if problems:
    sys.exit("\n".join(problems))
