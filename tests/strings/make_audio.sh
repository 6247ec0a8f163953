#!/bin/sh
# Sample files for the strings decoder written by sox, with sox's own reads
# of them as raw 32-bit floats (*.f32) for the test to compare against.
set -eu
out="$1"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
synth() { sox -n -r "$1" -c "$2" "$3" "$4" synth 0.25 sine 440 sine 660 gain -4; }
synth 44100 2 -b16 s16.wav
synth 48000 1 -b24 s24.wav
sox -n -r 48000 -c 2 -e floating-point -b 32 f32.wav synth 0.25 sine 330 sine 550 gain -3
sox -n -r 22050 -c 1 -e unsigned-integer -b 8 u8.wav synth 0.25 sine 220 gain -2
synth 44100 2 -b16 s16.aiff
sox -n -r 44100 -c 2 -b 16 -t w64 s16.w64 synth 0.25 sine 440 sine 660 gain -4
synth 48000 2 -b16 tone.flac
synth 48000 1 -b24 mono24.flac
for f in s16.wav s24.wav f32.wav u8.wav s16.aiff s16.w64 tone.flac mono24.flac; do
  sox "$f" -t f32 -e floating-point "$f.f32"
done
# Names that do not match the contents, and a name in capitals.
cp tone.flac TONE.FLAC
cp tone.flac flac_named.wav
cp s16.wav wav_named.flac
# A container the instrument never reads, whatever its name.
sox -n -r 44100 -c 1 -b 16 -t au not_wave.wav synth 0.1 sine 440
sox -n -r 44100 -c 2 tone.ogg synth 0.25 sine 440
cp tone.ogg ogg_named.wav
