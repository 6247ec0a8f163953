#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the sanitizer
# configuration and runs ctest (slow sweeps stay out; run them with -L slow).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake --preset test
cmake --build --preset test -j "$(nproc)"
ctest --preset test -j "$(nproc)" "$@"
