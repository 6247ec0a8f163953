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
# The SoundFont player plays TimGM6mb's Church Organ, named by its state blob.
/usr/bin/python3 tests/soundfont/material.py out/soundfont-material
build/release/tools/host/ondrel-host showcase build/release/bundles out --state OndrelSampler=out/material/sampler.ysmp \
  --state OndrelSoundFont=out/soundfont-material/timgm6mb.ysf2
