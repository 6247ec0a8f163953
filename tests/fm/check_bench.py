#!/usr/bin/python3
"""Runs the instrument benchmark on the FM synthesizer (Classic Tine) with an
8-note chord re-struck every 2 s beside mda DX10 driven the same way, then
with 16 notes, and checks that it measured playing voices: ours costs
something per voice and was heard, and DX10 was heard playing the 8-note
chord. The timings themselves are not checked; the lines print the ratio.

usage: check_bench.py <ondrel-host> <bundle>
"""
import re
import subprocess
import sys

host, bundle = sys.argv[1:3]
chords = {8: "48,55,60,64,67,71,74,79", 16: "36,43,48,52,55,60,64,67,71,72,74,76,79,83,84,88"}
problems = []
for count, chord in chords.items():
    args = [host, "bench", bundle, "--hold", chord, "--strike-every", "2", "--signal", "silence",
            "--seconds", "4", "--block", "64,512"]
    run = subprocess.run(args, capture_output=True, text=True, timeout=600)
    print(run.stdout)
    if run.returncode != 0:
        sys.exit(f"bench answered {run.returncode}: {run.stderr}")
    ours = re.findall(rf"{count} held notes: (\S+) ns per voice per stereo frame \(output (\S+) dBFS RMS\)",
                      run.stdout)
    if len(ours) != 2 or any(float(v) <= 0.0 or float(level) < -60.0 for v, level in ours):
        problems.append(f"{count} notes: our cost per voice or our level is missing, not above 0 or silent: {ours}")
    peers = re.findall(r"(\d+) voices: \S+ ns per voice; ours \S+, ours / mda DX10 (\S+) \(its output (\S+) dBFS RMS\)",
                       run.stdout)
    if count == 8:
        if len(peers) != 2:
            problems.append(f"mda DX10: {len(peers)} result lines, not 2")
        for voices, _, level in peers:
            if int(voices) != 8 or float(level) < -60.0:
                problems.append(f"mda DX10: {voices} voices at {level} dBFS: not playing the chord")
if problems:
    sys.exit("\n".join(problems))
