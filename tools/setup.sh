#!/usr/bin/env bash
# Installs every Debian package the build, the test suite and the benchmarks need.
# Idempotent and non-interactive: safe to run on every build.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache mold pkg-config git libgtest-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libsndfile1-dev libsamplerate0-dev
  xvfb xauth fonts-inter fonts-jetbrains-mono
  python3 python3-numpy python3-scipy python3-fonttools python3-brotli sox libebur128-dev libfftw3-dev espeak-ng python3-aubio aubio-tools
  libzita-convolver-dev liblilv-dev x42-plugins calf-plugins lsp-plugins-lv2 invada-studio-plugins-lv2 guitarix-lv2 mda-lv2
  libfluidsynth-dev timgm6mb-soundfont samplv1-lv2 synthv1-lv2 dpf-plugins-lv2 setbfree dragonfly-reverb-lv2 zam-plugins
  locales python3-fonttools python3-brotli fluidsynth fluid-soundfont-gm avldrums.lv2
  gigtools libgig-dev librubberband-dev woff2
  libx11-dev libxcomposite-dev libpng-dev libgl1-mesa-dri time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
