#!/usr/bin/env bash
# Renders two bars of a groove at 120 BPM through one factory kit of the drum
# computer (0 80s, 1 Studio, 2 Dry): kick, snare, eighth hats, an open hat and
# a tom fill into a crash, the showcase's groove on the General MIDI drum keys.
# usage: drumcomputer_groove.sh <ondrel-host> <OndrelDrumComputer.so> <kit> <out.wav>
set -euo pipefail
host=$1 bundle=$2 kit=$3 out=$4
"$host" render "$bundle" --signal silence --seconds 5 --set 120="$kit" \
  --note 36:0.9:0:0.125 --note 42:0.75:0:0.125 --note 42:0.5:0.25:0.125 --note 38:0.85:0.5:0.125 \
  --note 42:0.75:0.5:0.125 --note 36:0.9:0.75:0.125 --note 42:0.5:0.75:0.125 --note 36:0.9:1:0.125 \
  --note 42:0.75:1:0.125 --note 42:0.5:1.25:0.125 --note 38:0.85:1.5:0.125 --note 42:0.75:1.5:0.125 \
  --note 46:0.5:1.75:0.125 --note 36:0.9:2:0.125 --note 42:0.75:2:0.125 --note 42:0.5:2.25:0.125 \
  --note 38:0.85:2.5:0.125 --note 42:0.75:2.5:0.125 --note 36:0.9:2.75:0.125 --note 42:0.5:2.75:0.125 \
  --note 36:0.9:3:0.125 --note 42:0.75:3:0.125 --note 42:0.5:3.25:0.125 --note 38:0.85:3.5:0.125 \
  --note 48:0.8:3.5:0.125 --note 48:0.8:3.625:0.125 --note 45:0.8:3.75:0.125 --note 41:0.8:3.875:0.125 \
  --note 49:0.9:3.875:0.125 --out "$out"
