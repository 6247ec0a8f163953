#!/usr/bin/env bash
# The main job: installs what is missing, builds the release bundles and the
# test host, then renders real audio through every bundle (the sampler playing
# synthesised material, the SoundFont player a TimGM6mb program) into out/*.wav and
# writes each editor's screenshot to out/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
mkdir -p out
# No samples ship: the sampler plays a looped tone synthesised here, named by
# a state blob from the Python blob writer.
/usr/bin/python3 tests/sampler/material.py out/material
# The strings play the pack the build rendered.
export ONDREL_STRINGS_CONTENT="$PWD/build/release/strings-content"
# The keys instrument plays the content the build rendered beside the bundles
# (it looks there itself only when loaded by an absolute path).
export ONDREL_QM1_CONTENT="$PWD/build/release/bundles/QM-1 Content"
# The SoundFont player plays TimGM6mb's Church Organ, named by its state blob.
/usr/bin/python3 tests/soundfont/material.py out/soundfont-material
build/release/tools/host/ondrel-host showcase build/release/bundles out --state OndrelSampler=out/material/sampler.ysmp \
  --state OndrelSoundFont=out/soundfont-material/timgm6mb.ysf2
# The sampler's quick-chop editor, as a host opens it on a region of a clip.
build/release/tools/host/ondrel-host shot build/release/bundles/OndrelSampler.so out/OndrelSampler-quickchop.png \
  --state out/material/sampler.ysmp --presentation quickChop --region 0.25,0.75
# The three-oscillator synthesizer once more in mono mode ("One note", 80 ms
# glide): an overlapping line, so each note glides from the last without a
# new attack; the showcase above played it in chord mode.
build/release/tools/host/ondrel-host render build/release/bundles/OndrelTrio.so --signal silence --seconds 4 \
  --set 44=1 --set 43=80 --note 48:0.8:0:0.7 --note 55:0.8:0.6:0.7 --note 60:0.8:1.2:0.7 --note 58:0.8:1.8:0.7 \
  --note 53:0.8:2.4:1 --out out/OndrelTrio-mono.wav
# The vocoder on the sung line: its synthesizer follows the voice as a minor
# seventh chord snapped to whole notes; the showcase above gave it drums.
build/release/tools/host/ondrel-host render build/release/bundles/OndrelVocoder.so --signal voice --seconds 6 \
  --set 5=7 --set 8=1 --out out/OndrelVocoder-voice.wav
# The pitch shifter once more on the sung line, a fifth up with its formants
# kept; the showcase above played it at its defaults, a pass-through one
# latency late.
build/release/tools/host/ondrel-host render build/release/bundles/OndrelPitchShifter.so --signal voice --seconds 6 \
  --set 0=7 --set 3=1 --out out/OndrelPitchShifter-fifth.wav
# The meter's grid (spectrum, stereo, peaks, waveform, loudness) on the drums;
# the showcase above wrote its strip of all seven views.
/usr/bin/python3 tests/meter/ref/blob_ref.py --out out/meter-grid.zdmt 1 2 32 0:1 1:0
build/release/tools/host/ondrel-host shot build/release/bundles/OndrelMeter.so out/OndrelMeter-grid.png \
  --state out/meter-grid.zdmt --settle 3000
