#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the sanitizer
# configuration and runs ctest (slow sweeps stay out; run them with -L slow).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake --preset test
cmake --build --preset test -j "$(nproc)"
# One job more than cores: some entries wait with the CPU idle (an SFZ load
# with no audio running waits out its hand-over, a probe run its settle time).
ctest --preset test -j "$(($(nproc) + 1))" "$@"
