#!/usr/bin/python3
"""Ours / peer for the effects, as the table in docs/benchmarks.md gives them.

Runs `ondrel-host bench` three times per effect at blocks 64 and 512 and
prints the median of the same-run ratios (and their range) against the
full-featured and the lean peer, with the editor closed and, for an effect
with an editor, open (after the slash-separated closed figures). Each effect is pinned to a pair of cores,
three effects at a time. Run from the source root after a release build.
"""
import re
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HOST = 'build/release/tools/host/ondrel-host'
BUNDLES = 'build/release/bundles/'
CORE_PAIRS = ['0,1', '2,3', '4,5']
EQ_WORKING = ['--set', '8=6', '--set', '14=-6', '--set', '20=6', '--set', '26=-6']
EFFECTS = [
    ('compressor', 'OndrelCompressor', []), ('limiter', 'OndrelLimiter', []), ('de-esser', 'OndrelDeEsser', []),
    ('transient', 'OndrelTransient', []), ('gate', 'OndrelGate', ['--set', '0=-12']), ('pump', 'OndrelPump', []),
    ('multiband', 'OndrelMultiband', []), ('equaliser', 'OndrelEq', EQ_WORKING), ('filter', 'OndrelFilter', []),
    ('phaser', 'OndrelPhaser', []), ('flanger', 'OndrelFlanger', []), ('chorus', 'OndrelChorus', []),
    ('auto-pan', 'OndrelAutoPan', []), ('delay', 'OndrelDelay', []), ('bitcrusher', 'OndrelBitcrush', []),
    ('pitch corrector', 'OndrelAutotune', ['--signal', 'voice']),
    ('reverb', 'OndrelReverb', []),
    ('tape', 'OndrelTape', []),
    ('amp', 'OndrelAmp', []),
    ('vocoder', 'OndrelVocoder', ['--signal', 'voice']),
    ('saturation', 'OndrelSaturation', []),
    ('pitch shifter', 'OndrelPitchShifter', ['--signal', 'voice', '--set', '0=7']),
    ('utility', 'OndrelUtility', []),
    ('utility, DC filter and mono bass', 'OndrelUtility', ['--set', '1=1', '--set', '6=1']),
    ('imager', 'OndrelImager', []),
    ('shuffle', 'OndrelShuffle', []),
    ('meter', 'OndrelMeter', []),
]


def measure(job):
    index, (name, bundle, extra) = job
    runs = []
    for _ in range(3):
        out = subprocess.run(['taskset', '-c', CORE_PAIRS[index % len(CORE_PAIRS)], HOST, 'bench',
                              BUNDLES + bundle + '.so', '--block', '64,512'] + extra,
                             capture_output=True, text=True, check=True).stdout
        peers = [p for _, p in re.findall(r'(full-featured|lean|read-head) peer (.*?) \(', out)]
        runs.append((peers, [float(x) for x in re.findall(r'ours / peer ([0-9.]+)', out)],
                     [float(x) for x in re.findall(r'editor open: ours [0-9.]+ ns, ([0-9.]+) x the peer', out)]))
    count = len(runs[0][1])
    medians = [statistics.median(r[1][k] for r in runs) for k in range(count)]
    ranges = [(min(r[1][k] for r in runs), max(r[1][k] for r in runs)) for k in range(count)]
    opened = [statistics.median(r[2][k] for r in runs) for k in range(len(runs[0][2]))]
    return name, runs[0][0], medians, ranges, opened


def main():
    with ThreadPoolExecutor(len(CORE_PAIRS)) as pool:
        for name, peers, medians, ranges, opened in pool.map(measure, enumerate(EFFECTS)):
            cells = ' | '.join(f'{peer} | {medians[2 * k]:.2f} / {medians[2 * k + 1]:.2f}'
                               + (f' (editor open {opened[2 * k]:.2f} / {opened[2 * k + 1]:.2f})'
                                  if len(opened) == len(medians) else '')
                               for k, peer in enumerate(peers))
            spread = ', '.join(f'{lo:.2f}-{hi:.2f}' for lo, hi in ranges)
            print(f'| {name} | {cells} |   ({spread})', flush=True)


if __name__ == '__main__':
    sys.exit(main())
