#!/usr/bin/python3
"""Runs the drum pattern benchmark on the drum machine beside avldrums (Black
Pearl kit) and checks that both played it: our level and the peer's are well
above silence and the ratio line is there for each block size. The timings
themselves are not checked.

usage: check_bench.py <ondrel-host> <bundle>
"""
import re
import subprocess
import sys

host, bundle = sys.argv[1:3]
run = subprocess.run([host, "bench", bundle, "--pattern", "drums", "--signal", "silence", "--seconds", "2",
                      "--block", "64,512"], capture_output=True, text=True, timeout=600)
print(run.stdout)
if run.returncode != 0:
    sys.exit(f"bench answered {run.returncode}: {run.stderr}")
problems = []
ours = re.findall(r"the drum pattern \(output (\S+) dBFS RMS\)", run.stdout)
if len(ours) != 2 or any(float(level) < -50.0 for level in ours):
    problems.append(f"our level is missing or silent: {ours}")
peer = re.findall(r"ours / avldrums (\S+) \(its output (\S+) dBFS RMS\)", run.stdout)
if len(peer) != 2 or any(float(ratio) <= 0.0 or float(level) < -50.0 for ratio, level in peer):
    problems.append(f"avldrums did not play the pattern: {peer}")
if problems:
    sys.exit("\n".join(problems))
