#!/usr/bin/env python3
"""Renders the drum machine's 48 library recordings into
resources/drummachine/drumlib/<Family>/<Name>.wav and writes the resource
list beside them.

Most come from FluidSynth playing the General MIDI drum kits of Debian's
fluid-soundfont-gm (FluidR3_GM.sf2, MIT licence, notice in
resources/drummachine/FluidR3_GM-LICENSE.txt); the identifiers it has no
sound for (snares with the snares off, a tom rim, the cajon) come from small
modal and noise models here. sox turns every file into mono 16-bit PCM at
44.1 kHz ("Hand/Clap" at 48 kHz), trimmed and faded to its length.

Needs fluidsynth, fluid-soundfont-gm, sox and numpy (tools/setup.sh). The
build reads only the committed output.
Usage: tools/render_drumlib.py [output directory]
"""
import os
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
KITS = {"standard": 0, "room": 8, "electronic": 24, "tr808": 25, "jazz": 32, "brush": 40, "orchestra": 48}

# Every recording peaks at -6 dBFS: a pad turned up in its kit, or a second
# hit on a ringing one, still has room below full scale.
PEAK_DB = -6

# Soft hits keep their distance below the loud ones after normalising (dB).
SOFT = {"Kick/Acoustic Kick Soft": -9, "Kick/Concert Kick Soft": -9, "Hat/Hat Closed Soft": -9}

# identifier: (kit, [keys], velocity, seconds, extra sox effects) or ("model", name, seconds)
SOUNDS = [
    ("Kick/Acoustic Kick", ("standard", [35], 112, 1.5, [])),
    ("Kick/Acoustic Kick Soft", ("standard", [35], 60, 1.2, [])),
    ("Kick/Concert Kick", ("orchestra", [36], 112, 2.0, [])),
    ("Kick/Concert Kick Soft", ("orchestra", [36], 60, 2.0, [])),
    ("Snare/Snare A", ("standard", [38], 100, 1.0, [])),
    ("Snare/Snare A Hard", ("standard", [38], 127, 1.0, [])),
    ("Snare/Snare A Snares Off", ("model", "snares_off_a", 1.0)),
    ("Snare/Snare B", ("standard", [40], 100, 1.0, [])),
    ("Snare/Snare B Snares Off", ("model", "snares_off_b", 1.0)),
    ("Snare/Snare C", ("jazz", [38], 100, 1.0, [])),
    # Head and rim struck at once.
    ("Snare/Rimshot", ("standard", [38, 37], 127, 1.0, [])),
    ("Rim/Cross Stick", ("standard", [37], 100, 0.5, [])),
    # The kits share one cross stick: struck nearer the centre, a little lower.
    ("Rim/Cross Stick 2", ("standard", [37], 90, 0.5, ["pitch", "-150"])),
    ("Rim/Stick Click", ("standard", [31], 100, 0.4, [])),
    ("Rim/Tom Rim", ("model", "tom_rim", 0.6)),
    ("Hat/Hat Closed", ("standard", [42], 100, 0.6, [])),
    ("Hat/Hat Closed Soft", ("standard", [42], 55, 0.6, [])),
    ("Hat/Hat Pedal", ("standard", [44], 100, 0.6, [])),
    ("Hat/Hat Loose", ("jazz", [46], 100, 1.2, [])),
    ("Hat/Hat Open", ("standard", [46], 100, 2.0, [])),
    ("Cymbal/Crash", ("standard", [49], 110, 4.0, [])),
    ("Cymbal/Crash 2", ("standard", [57], 110, 4.0, [])),
    ("Cymbal/Ride Tip", ("standard", [51], 100, 3.0, [])),
    ("Cymbal/Ride Tip 2", ("standard", [59], 100, 3.0, [])),
    ("Cymbal/Ride Bell", ("standard", [53], 100, 3.0, [])),
    ("Tom/Tom High", ("standard", [50], 105, 1.5, [])),
    ("Tom/Tom Low", ("standard", [45], 105, 1.5, [])),
    # Felt mallets: the same heads without the stick's crack.
    ("Tom/Tom High Mallet", ("jazz", [48], 90, 1.5, ["lowpass", "2500"])),
    ("Tom/Tom Low Mallet", ("jazz", [43], 90, 1.5, ["lowpass", "2000"])),
    ("Hand/Clap", ("standard", [39], 110, 0.8, [])),
    ("Hand/Clap Solo", ("room", [39], 110, 0.36, [])),
    ("Hand/Conga", ("standard", [63], 105, 1.0, [])),
    ("Hand/Conga Muted", ("standard", [62], 105, 0.6, [])),
    # The quinto is the highest conga: the open conga a minor third up.
    ("Hand/Quinto", ("standard", [63], 105, 1.0, ["pitch", "300"])),
    ("Hand/Tumba", ("standard", [64], 105, 1.2, [])),
    ("Hand/Bongo High", ("standard", [60], 105, 0.8, [])),
    ("Hand/Bongo Low", ("standard", [61], 105, 0.8, [])),
    ("Hand/Cajon Bass", ("model", "cajon_bass", 0.8)),
    ("Hand/Cajon Mid", ("model", "cajon_mid", 0.7)),
    ("Hand/Cajon Slap", ("model", "cajon_slap", 0.7)),
    ("Perc/Cowbell", ("standard", [56], 100, 1.0, [])),
    ("Perc/Cowbell 2", ("tr808", [56], 100, 1.0, [])),
    ("Perc/Cowbell Muted", ("standard", [56], 100, 0.4, ["fade", "t", "0", "0.4", "0.3"])),
    ("Perc/Claves", ("standard", [75], 100, 0.5, [])),
    ("Perc/Woodblock", ("standard", [76], 100, 0.5, [])),
    ("Perc/Shaker", ("standard", [70], 100, 0.6, [])),
    ("Perc/Shaker Small", ("standard", [70], 70, 0.5, ["highpass", "3000"])),
    ("Perc/Tambourine", ("standard", [54], 100, 1.0, [])),
]


def midi_file(path, program, keys, velocity, seconds):
    """A one-track SMF: the kit on the drum channel, the keys at time 0."""
    ticks = 480  # per quarter at 120 BPM: 960 ticks a second

    def var(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.insert(0, 0x80 | (n & 0x7F))
            n >>= 7
        return bytes(out)

    ev = bytes([0x00, 0xC9, program])
    for k in keys:
        ev += bytes([0x00, 0x99, k, velocity])
    ev += var(96) + b"".join(bytes([0x89, k, 0]) + (var(0) if i + 1 < len(keys) else b"") for i, k in enumerate(keys))
    # Run past the cut so every tail is rendered.
    ev += var(int((seconds + 0.5) * 960)) + bytes([0xFF, 0x2F, 0x00])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks))
        f.write(b"MTrk" + struct.pack(">I", len(ev)) + ev)


def render_fluid(tmp, kit, keys, velocity, seconds):
    mid = os.path.join(tmp, "hit.mid")
    raw = os.path.join(tmp, "hit.wav")
    midi_file(mid, KITS[kit], keys, velocity, seconds)
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "1.0", "-r", "48000",
                    "-F", raw, "-T", "wav", "-O", "float", SOUNDFONT, mid], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return raw


def decay_modes(t, modes):
    return sum(a * np.exp(-t / tau) * np.sin(2 * np.pi * f * t) for f, a, tau in modes)


def noise_burst(rng, t, tau, lo, hi, rate):
    n = rng.standard_normal(len(t))
    spec = np.fft.rfft(n)
    f = np.fft.rfftfreq(len(t), 1 / rate)
    spec[(f < lo) | (f > hi)] = 0
    return np.fft.irfft(spec, len(t)) * np.exp(-t / tau)


def model(name, seconds, rate):
    """Small modal and noise models for what the soundfont lacks."""
    rng = np.random.default_rng(sum(map(ord, name)))
    t = np.arange(int(seconds * rate)) / rate
    if name.startswith("snares_off"):
        # A snare drum's membrane modes (Bessel ratios) and the stick, no wires.
        f0 = 190.0 if name.endswith("a") else 172.0
        ratios = [(1.0, 1.0, 0.09), (1.59, 0.6, 0.07), (2.14, 0.45, 0.05), (2.30, 0.35, 0.05), (2.65, 0.25, 0.04)]
        y = decay_modes(t, [(f0 * r, a, tau) for r, a, tau in ratios])
        y += 0.8 * noise_burst(rng, t, 0.006, 800, 9000, rate)
    elif name == "tom_rim":
        # A stick on a tom's metal hoop: high inharmonic ring, faint head.
        y = decay_modes(t, [(1630, 1.0, 0.05), (2470, 0.7, 0.04), (3900, 0.5, 0.03), (5200, 0.3, 0.02),
                            (118, 0.35, 0.12)])
        y += 0.9 * noise_burst(rng, t, 0.002, 2000, 12000, rate)
    elif name == "cajon_bass":
        # The box's air and front-plate modes, struck with the palm centre.
        sweep = 2 * np.pi * np.cumsum(78 * (1 + 0.5 * np.exp(-t / 0.012))) / rate
        y = np.sin(sweep) * np.exp(-t / 0.11)
        y += decay_modes(t, [(176, 0.3, 0.06), (290, 0.15, 0.04)])
        y += 0.25 * noise_burst(rng, t, 0.01, 200, 3000, rate)
    elif name == "cajon_mid":
        y = decay_modes(t, [(148, 0.9, 0.07), (236, 0.5, 0.05), (410, 0.3, 0.03), (655, 0.2, 0.02)])
        y += 0.4 * noise_burst(rng, t, 0.015, 300, 5000, rate)
    else:  # cajon_slap: fingers at the top edge, the snare wires behind the plate
        y = decay_modes(t, [(330, 0.5, 0.03), (720, 0.4, 0.02), (1150, 0.3, 0.015)])
        y += 1.1 * noise_burst(rng, t, 0.03, 1500, 9000, rate)
        y += 0.5 * noise_burst(rng, t, 0.09, 3000, 8000, rate)
    y *= np.minimum(1.0, t / 0.0005)
    return y / np.max(np.abs(y)) * 0.7


def write_float_wav(path, y, rate):
    data = (np.clip(y, -1, 1) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data.tobytes())


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "drummachine")
    with tempfile.TemporaryDirectory() as tmp:
        for ident, spec in SOUNDS:
            rate = 48000 if ident == "Hand/Clap" else 44100
            dest = os.path.join(out_dir, "drumlib", ident + ".wav")
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            if spec[0] == "model":
                src = os.path.join(tmp, "model.wav")
                write_float_wav(src, model(spec[1], spec[2], 48000), 48000)
                seconds, effects = spec[2], []
            else:
                kit, keys, velocity, seconds, effects = spec
                src = render_fluid(tmp, kit, keys, velocity, seconds)
            fade = min(0.25, seconds / 3)
            subprocess.run(["sox", "-D", src, "-b", "16", "-e", "signed-integer", "-c", "1", "-r", str(rate),
                            "-t", "wavpcm", dest, "remix", "-"] + effects +
                           ["trim", "0", str(seconds), "fade", "t", "0", str(seconds), str(fade),
                            "gain", "-n", str(PEAK_DB + SOFT.get(ident, 0)), "rate", "-v", str(rate)], check=True)
    with open(os.path.join(out_dir, "drummachine.qrc"), "w") as f:
        f.write("<RCC>\n  <qresource prefix=\"/drumlib\">\n")
        for ident, _ in SOUNDS:
            f.write(f"    <file alias=\"{ident}.wav\">drumlib/{ident}.wav</file>\n")
        f.write("  </qresource>\n  <qresource prefix=\"/resources\">\n")
        f.write("    <file alias=\"FluidR3_GM-LICENSE.txt\">FluidR3_GM-LICENSE.txt</file>\n")
        f.write("    <file alias=\"drum-machine-lockup.svg\">drum-machine-lockup.svg</file>\n")
        f.write("  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
