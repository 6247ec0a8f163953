#!/usr/bin/env bash
# The main job: installs what is missing, builds the release bundles and the
# test host, then renders real audio through every bundle (the sampler playing
# synthesised material) into out/*.wav and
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
build/release/tools/host/ondrel-host showcase build/release/bundles out --state OndrelSampler=out/material/sampler.ysmp
