#!/usr/bin/python3
"""Runs `bench <compressor bundle> --check-peers` and checks that every LV2
peer was driven by the drums programme and compressed it: a non-silent input,
an output 1 to 15 dB quieter (both peers' thresholds lie below the
programme's level and their make-up gain is off; a peer fed silence answers
silence) and an output that differs from its input. Times nothing.

usage: check_peers.py <ondrel-host> <bundle>
"""
import math
import re
import subprocess
import sys

host, bundle = sys.argv[1:3]
run = subprocess.run([host, "bench", bundle, "--check-peers", "--seconds", "2", "--block", "64,512"],
                     capture_output=True, text=True, timeout=300)
print(run.stdout)
if run.returncode != 0:
    sys.exit(f"bench answered {run.returncode}: {run.stderr}")


def db(text):
    return -math.inf if text == "-inf" else float(text)


peers = re.findall(r"^  (\S+) peer (.+?) \(", run.stdout, re.M)
levels = re.findall(r"levels: input (\S+) dBFS RMS, output (\S+) dBFS RMS, output minus input (\S+) dBFS RMS",
                    run.stdout)
problems = []
if [role for role, _ in peers] != ["full-featured", "lean"]:
    problems.append(f"peers {peers}, expected a full-featured and a lean one")
if len(levels) != 2 * len(peers):
    problems.append(f"{len(levels)} level lines for {len(peers)} peers at two block sizes")
for inp, out, diff in ((db(a), db(b), db(c)) for a, b, c in levels):
    if not inp > -30.0:
        problems.append(f"input {inp} dBFS: not the drums programme")
    if not inp - 15.0 < out <= inp - 1.0:
        problems.append(f"output {out} dBFS against input {inp}: not a compressed programme")
    if not diff > -60.0:
        problems.append(f"output minus input {diff} dBFS: passed through")
if problems:
    sys.exit("; ".join(problems))
