#!/usr/bin/python3
"""Renders the keys instrument's own content: eleven SFZ instruments with
16-bit mono WAV samples, synthesised here (nothing is recorded or borrowed).

  render_keys.py <content folder>

Each instrument (two at a time) is sampled every six semitones over its range in two velocity
layers. Decaying sounds (tines, reeds, pianos) are one-shots long enough to
die away; sustained ones (organs, synth keys) carry a loop of whole cycles
placed after their attack, so the loop seam is inaudible. The folder layout is
what the instrument's program table names.
"""

import multiprocessing
import os
import sys
import wave

import numpy as np

RATE = 44100
STEP = 6
LAYERS = ((1, 80, 0.55), (81, 127, 1.0))  # lovel, hivel, strength


def hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def times(seconds):
    return np.arange(int(seconds * RATE)) / RATE


def fade_edges(x, fade_in=0.002, fade_out=0.05):
    n_in = max(1, int(fade_in * RATE))
    n_out = max(1, int(fade_out * RATE))
    x[:n_in] *= np.linspace(0.0, 1.0, n_in)
    x[-n_out:] *= np.linspace(1.0, 0.0, n_out)
    return x


def decay_seconds(note, longest, shortest):
    # Low notes ring longer; every sample stops once it has died away.
    return float(np.clip(longest - (note - 24) * (longest - shortest) / 84.0, shortest, longest))


def two_stage(t, fast, slow, share):
    """Piano-like decay: a fast first stage, then a slow tail."""
    return share * np.exp(-t / fast) + (1.0 - share) * np.exp(-t / slow)


# --- decaying instruments ------------------------------------------------

def fm_tine(note, strength, brightness):
    """Two operators at 1:1 with a decaying index, plus a faint 14:1 tine ping."""
    f = hz(note)
    t = times(decay_seconds(note, 3.2, 1.0))
    index = brightness * (0.6 + 1.4 * strength) * np.exp(-t / 0.45)
    mod = index * np.sin(2 * np.pi * f * t)
    body = np.sin(2 * np.pi * f * t + mod)
    ping_index = brightness * strength * 0.8 * np.exp(-t / 0.03)
    ping = 0.25 * strength * np.sin(2 * np.pi * f * t + ping_index * np.sin(2 * np.pi * 14 * f * t)) * np.exp(-t / 0.06)
    env = two_stage(t, 0.35, 1.8 * (440.0 / f) ** 0.35, 0.45)
    return (body * env + ping) * (0.35 + 0.65 * strength)


def reed(note, strength, nasal):
    """Reed piano: a rich harmonic series driven into a soft clip by velocity."""
    f = hz(note)
    t = times(decay_seconds(note, 3.2, 1.0))
    x = np.zeros_like(t)
    for n in range(1, 16):
        if n * f > RATE * 0.45:
            break
        weight = (1.0 / n ** 1.2) * (1.0 + nasal * (n % 2 == 0))
        x += weight * np.sin(2 * np.pi * n * f * t) * np.exp(-t * (0.8 + 0.6 * n) / (1.0 + strength))
    drive = 1.0 + 3.0 * strength
    x = np.tanh(drive * x) / np.tanh(drive)
    env = two_stage(t, 0.25, 1.8, 0.5)
    return x * env * (0.35 + 0.65 * strength)


def struck_strings(note, strength, inharmonicity, detune_cents, longest):
    """Additive piano: stretched partials, brighter when struck harder, each
    decaying in two stages; an optional pair of strings tuned apart by
    detune_cents around the key. The stretch is scaled so the fundamental,
    which a tuner sets, lands on the key's pitch."""
    f = hz(note) / np.sqrt(1.0 + inharmonicity)
    t = times(decay_seconds(note, longest, 1.3))
    x = np.zeros_like(t)
    rng = np.random.default_rng(note)
    count = int(min(24, (RATE * 0.45) // f))
    for n in range(1, count + 1):
        fn = n * f * np.sqrt(1.0 + inharmonicity * n * n)
        if fn > RATE * 0.45:
            break
        tilt = np.exp(-(n - 1) * (0.35 - 0.2 * strength))
        fast = 0.25 / (1.0 + 0.15 * n)
        slow = 2.5 * (440.0 / f) ** 0.3 / (1.0 + 0.1 * n)
        env = two_stage(t, fast, slow, 0.6)
        phase = rng.uniform(0, 2 * np.pi)
        if detune_cents:
            for side in (-0.5, 0.5):
                x += tilt * env * np.sin(2 * np.pi * fn * 2 ** (side * detune_cents / 1200.0) * t + phase)
        else:
            x += tilt * env * np.sin(2 * np.pi * fn * t + phase)
    thump = rng.standard_normal(t.size) * np.exp(-t / 0.004) * 0.15 * strength
    return (x / (2.0 if detune_cents else 1.0) + thump) * (0.3 + 0.7 * strength)


# --- sustained instruments -----------------------------------------------

def loop_plan(fundamental, seconds=0.5):
    """A loop of k whole periods, with the tone retuned by well under a cent
    so the loop length is a whole number of samples."""
    k = max(1, round(fundamental * seconds))
    length = round(k * RATE / fundamental)
    return k * RATE / length, length


FOOTAGES = (0.5, 1.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0)  # 16' 5 1/3' 8' 4' 2 2/3' 2' 1 3/5' 1 1/3' 1'


def drawbars(note, strength, setting, percussion, clip):
    """Additive organ at the drawbar footages; percussion adds a decaying
    third harmonic; clip drives the sum through a soft saturation."""
    f = hz(note)
    base, length = loop_plan(f / 2.0)  # the 16' sub-octave is the longest period
    f = base * 2.0
    attack = 1.2
    t = times(attack + length / RATE)
    x = np.zeros_like(t)
    for ratio, level in zip(FOOTAGES, setting):
        if level <= 0 or ratio * f > RATE * 0.45:
            continue
        x += (10.0 ** ((level - 8) * 3.0 / 20.0)) * np.sin(2 * np.pi * ratio * f * t)
    x /= 3.0
    if percussion:
        perc = 0.8 * strength * np.sin(2 * np.pi * 3.0 * f * t) * np.exp(-t / 0.12)
        perc[t >= attack] = 0.0
        x += perc
    if clip:
        drive = 1.5 + 2.5 * strength
        x = np.tanh(drive * x) / np.tanh(drive)
    x[: int(0.004 * RATE)] *= np.linspace(0.0, 1.0, int(0.004 * RATE))
    start = int(attack * RATE)
    return x * (0.5 + 0.3 * strength), (start, start + length - 1)


def synth_keys(note, strength):
    """Band-limited saw plus pulse through a two-pole low-pass whose cutoff
    opens with velocity; the steady state is one periodic wave."""
    f = hz(note)
    f, length = loop_plan(f)
    attack = 0.4
    t = times(attack + length / RATE)
    cutoff = 900.0 + 3200.0 * strength
    x = np.zeros_like(t)
    n = 1
    while n * f < RATE * 0.45:
        saw = 1.0 / n
        pulse = (2.0 / (n * np.pi)) * np.sin(n * np.pi * 0.3)
        r = n * f / cutoff
        lowpass = 1.0 / np.sqrt((1 - r * r) ** 2 + (r / 0.9) ** 2)
        x += (saw * np.sin(2 * np.pi * n * f * t) + pulse * np.cos(2 * np.pi * n * f * t)) * lowpass
        n += 1
    x /= max(1e-9, np.max(np.abs(x)))
    env = 0.7 + 0.3 * np.exp(-t / 0.15)
    env[t >= attack] = 0.7 + 0.3 * np.exp(-attack / 0.15)
    x *= env
    x[: int(0.003 * RATE)] *= np.linspace(0.0, 1.0, int(0.003 * RATE))
    start = int(attack * RATE)
    return x * (0.4 + 0.4 * strength), (start, start + length - 1)


INSTRUMENTS = [
    # path, lowest key, highest key, voice, release seconds
    ("ElectricPiano/FM-Piano1/FM-Piano1", 28, 100, lambda n, s: fm_tine(n, s, 2.6), 0.35),
    ("ElectricPiano/FM-Tines/FM-Tines", 28, 100, lambda n, s: fm_tine(n, s, 1.7), 0.35),
    ("ElectricPiano/FM-Mellow/FM-Mellow", 28, 100, lambda n, s: fm_tine(n, s, 0.9), 0.4),
    ("ElectricPiano/Reed200/Reed200", 28, 100, lambda n, s: reed(n, s, 0.2), 0.25),
    ("ElectricPiano/PluckedReed/PluckedReed", 28, 100, lambda n, s: reed(n, s, 0.9), 0.2),
    ("ElectricPiano/ElectricGrand/ElectricGrand", 28, 100, lambda n, s: struck_strings(n, s, 0.0002, 0.0, 3.2), 0.4),
    ("AcousticPiano/Upright/Upright", 21, 108, lambda n, s: struck_strings(n, s, 0.0006, 1.5, 3.6), 0.5),
    ("Organ/DrawbarOrganEmulation/DrawbarOrganEmulation", 36, 96,
     lambda n, s: drawbars(n, s, (8, 8, 8, 0, 0, 0, 0, 0, 0), False, False), 0.08),
    ("Organ/PercussiveOrganEmulation/PercussiveOrganEmulation", 36, 96,
     lambda n, s: drawbars(n, s, (8, 8, 8, 0, 0, 0, 0, 0, 0), True, False), 0.08),
    ("Organ/RockOrganEmulation/RockOrganEmulation", 36, 96,
     lambda n, s: drawbars(n, s, (8, 8, 8, 8, 0, 0, 0, 0, 8), False, True), 0.08),
    ("Keys/SynthKeys/SynthKeys", 36, 96, synth_keys, 0.3),
]


def write_wav(path, samples, peak):
    data = np.clip(samples / peak * 0.89, -1.0, 1.0)
    pcm = np.round(data * 32767.0).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def render(root, rel, low, high, voice, release):
    folder = os.path.join(root, os.path.dirname(rel))
    name = os.path.basename(rel)
    os.makedirs(os.path.join(folder, "samples"), exist_ok=True)
    roots = list(range(low + STEP // 2, high + 1, STEP))
    takes = []
    for key in roots:
        for lovel, hivel, strength in LAYERS:
            result = voice(key, strength)
            loop = None
            if isinstance(result, tuple):
                result, loop = result
            else:
                result = fade_edges(result)
            takes.append((key, lovel, hivel, result, loop))
    # One gain for the whole instrument keeps the layers' level difference.
    peak = max(np.max(np.abs(x)) for _, _, _, x, _ in takes)
    lines = ["// %s: rendered by the keys content generator." % name,
             "<global> ampeg_release=%g" % release]
    for i, key in enumerate(roots):
        lokey = low if i == 0 else key - STEP // 2
        hikey = high if i == len(roots) - 1 else key + STEP - STEP // 2 - 1
        for k, lovel, hivel, x, loop in takes:
            if k != key:
                continue
            file = "samples/%s_%03d_v%d.wav" % (name, key, hivel)
            write_wav(os.path.join(folder, file), x, peak)
            # Every region carries its own ranges: the engine reads <global>
            # and <region> headers only.
            region = "<region> sample=%s lokey=%d hikey=%d pitch_keycenter=%d lovel=%d hivel=%d" % (
                file, lokey, hikey, key, lovel, hivel)
            if loop:
                region += " loop_mode=loop_continuous loop_start=%d loop_end=%d" % loop
            else:
                region += " loop_mode=no_loop"
            lines.append(region)
    with open(os.path.join(folder, name + ".sfz"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    # Two workers: the build machine is shared.
    with multiprocessing.Pool(2) as pool:
        pool.map(render_one, [(sys.argv[1], i) for i in range(len(INSTRUMENTS))])


def render_one(job):
    root, index = job
    render(root, *INSTRUMENTS[index])


if __name__ == "__main__":
    main()
