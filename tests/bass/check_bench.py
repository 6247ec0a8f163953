#!/usr/bin/python3
"""Runs the instrument benchmark on the bass synthesizer with a bass line (C2
struck every 250 ms, released after 200 ms) beside Nekobi on the same line,
and checks that it measured playing instruments: ours was heard and costs
something per output frame, Nekobi was heard playing the line, and the
ratio per output frame was printed. The timings themselves are not checked.

usage: check_bench.py <ondrel-host> <bundle>
"""
import re
import subprocess
import sys

host, bundle = sys.argv[1:3]
args = [host, "bench", bundle, "--hold", "36", "--strike-every", "0.25", "--note-length", "0.2",
        "--signal", "silence", "--seconds", "1", "--block", "64,512"]
run = subprocess.run(args, capture_output=True, text=True, timeout=600)
print(run.stdout)
if run.returncode != 0:
    sys.exit(f"bench answered {run.returncode}: {run.stderr}")
problems = []
ours = re.findall(r"1 held notes: \S+ ns per voice per stereo frame \(output (\S+) dBFS RMS\)", run.stdout)
if len(ours) != 2 or any(float(level) < -60.0 for level in ours):
    problems.append(f"our level is missing or silent: {ours}")
peer = re.findall(r"1 voices: \S+ ns per voice; ours \S+, ours / Nekobi \S+ \(its output (\S+) dBFS RMS\)",
                  run.stdout)
if len(peer) != 2 or any(float(level) < -60.0 for level in peer):
    problems.append(f"Nekobi's level is missing or silent: {peer}")
ratios = re.findall(r"per output frame: peer (\S+) ns, ours (\S+) ns, ours / Nekobi (\S+)", run.stdout)
if len(ratios) != 2 or any(float(p) <= 0.0 or float(o) <= 0.0 for p, o, _ in ratios):
    problems.append(f"the comparison per output frame is missing: {ratios}")
if problems:
    sys.exit("\n".join(problems))
