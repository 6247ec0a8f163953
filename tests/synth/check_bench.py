#!/usr/bin/python3
"""Runs the instrument benchmark on the synthesizer with an 8-note chord
re-struck every half second, on the Init patch and on the supersaw lead, and
checks that it measured playing voices: ours costs something per voice and
was heard, and both peers (synthv1 and the Calf Wavetable) were heard playing
the chord (output well above silence). The timings themselves are not checked.
Under the sanitizers the Calf Wavetable writes past its own object and
crashes (its release build runs on): there its crash is reported, not failed.

usage: check_bench.py <ondrel-host> <bundle> [sanitized]
"""
import re
import subprocess
import sys

host, bundle = sys.argv[1:3]
sanitized = sys.argv[3:4] == ["sanitized"]
chord = "48,55,60,64,67,71,74,79"
supersaw = ("6=7 7=30 8=100 10=3 14=45 15=5 16=24 17=100 20=6500 21=12 22=30 23=1 24=1 25=8 26=600 27=90 "
            "28=320 29=4 30=400 31=0 32=200 33=5.2 45=0.28 54=100 57=8 61=60 62=-1.6").split()
problems = []
for patch, settings in (("Init", []), ("supersaw", supersaw)):
    args = [host, "bench", bundle, "--hold", chord, "--strike-every", "0.5", "--signal", "silence",
            "--seconds", "1", "--block", "64,512"]
    for s in settings:
        args += ["--set", s]
    run = subprocess.run(args, capture_output=True, text=True, timeout=600)
    print(run.stdout)
    if run.returncode != 0:
        sys.exit(f"bench answered {run.returncode}: {run.stderr}")
    ours = re.findall(r"8 held notes: (\S+) ns per voice per stereo frame \(output (\S+) dBFS RMS\)", run.stdout)
    if len(ours) != 2 or any(float(v) <= 0.0 or float(level) < -60.0 for v, level in ours):
        problems.append(f"{patch}: our cost per voice or our level is missing, not above 0 or silent: {ours}")
    peers = re.findall(r"(\d+) voices: \S+ ns per voice; ours \S+, ours / (synthv1|Calf Wavetable) \S+ "
                       r"\(its output (\S+) dBFS RMS\)", run.stdout)
    crashed = re.search(r"Calf Wavetable \(LV2 through lilv\)[^\n]*:\n(?:    block +\d+: the peer crashed[^\n]*\n){2}",
                        run.stdout)
    for name in ("synthv1", "Calf Wavetable"):
        rows = [p for p in peers if p[1] == name]
        if name == "Calf Wavetable" and sanitized and not rows and crashed:
            print(f"{patch}: the Calf Wavetable crashed under the sanitizers, as it does there")
            continue
        if len(rows) != 2:
            problems.append(f"{patch}, {name}: {len(rows)} result lines, not 2")
        for voices, _, level in rows:
            if int(voices) != 8 or float(level) < -60.0:
                problems.append(f"{patch}, {name}: {voices} voices at {level} dBFS: not playing the chord")
if problems:
    sys.exit("\n".join(problems))
