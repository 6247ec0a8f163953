#!/usr/bin/python3
"""Runs the instrument benchmark on the sound-match instrument with a full
patch (Sustain 1, noise at -24 dB and the wavetable layer at -12 dB beside
the tone partials): an 8-note chord re-struck every 2 s, beside the Calf
Wavetable at its default patch and FluidSynth on one sustained preset, driven
the same way. Checks that it measured playing voices: ours costs something
per voice and was heard, and both peers were heard. The timings themselves
are not checked; the lines print the ratios. Under the sanitizers the Calf
Wavetable writes past its own object and crashes (its release build runs
on): there its crash is reported, not failed.

usage: check_bench.py <ondrel-host> <bundle> [sanitized]
"""
import re
import subprocess
import sys

host, bundle = sys.argv[1:3]
sanitized = sys.argv[3:4] == ["sanitized"]
chord = "48,55,60,64,67,71,74,79"
args = [host, "bench", bundle, "--hold", chord, "--strike-every", "2", "--signal", "silence", "--seconds", "4",
        "--block", "64,512", "--set", "44=1", "--set", "64=0.5", "--set", "96=0.75"]
run = subprocess.run(args, capture_output=True, text=True, timeout=600)
print(run.stdout)
if run.returncode != 0:
    sys.exit(f"bench answered {run.returncode}: {run.stderr}")
problems = []
ours = re.findall(r"8 held notes: (\S+) ns per voice per stereo frame \(output (\S+) dBFS RMS\)", run.stdout)
if len(ours) != 2 or any(float(v) <= 0.0 or float(level) < -60.0 for v, level in ours):
    problems.append(f"our cost per voice or our level is missing, not above 0 or silent: {ours}")
crashed = re.search(r"Calf Wavetable \(LV2 through lilv\)[^\n]*:\n(?:    block +\d+: the peer crashed[^\n]*\n){2}",
                    run.stdout)
for peer in ("Calf Wavetable", "FluidSynth"):
    lines = re.findall(rf"(\d+) voices: \S+ ns per voice; ours \S+, ours / {peer} (\S+) \(its output (\S+) dBFS RMS\)",
                       run.stdout)
    if peer == "Calf Wavetable" and sanitized and not lines and crashed:
        print("the Calf Wavetable crashed under the sanitizers, as it does there")
        continue
    if len(lines) != 2:
        problems.append(f"{peer}: {len(lines)} result lines, not 2")
    for voices, _, level in lines:
        if int(voices) < 1 or float(level) < -60.0:
            problems.append(f"{peer}: {voices} voices at {level} dBFS: not playing")
if problems:
    sys.exit("\n".join(problems))
