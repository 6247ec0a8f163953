// The sounds of the long-sample library, made at 48 kHz in stereo into
// interleaved floats: a piano key (inharmonic partials under two-stage slow
// decays, a hammer's thump, brighter and louder by velocity layer) and a
// sustained pad (three detuned saw-like voices spread across the channels,
// steady after its attack so that a loop over its body holds). Both sit over
// a quiet noise floor, as recordings do, so that FLAC compresses them about
// as it compresses a recorded instrument. Deterministic: the same call makes
// the same frames.
#pragma once

#include <vector>

namespace ondrel::host::long_samples {

constexpr double kRate = 48000.0;

// `layer` of `layers` (0 softest), `seconds` long; the decay falls about
// 60 dB over the length.
void pianoKey(int key, int layer, int layers, double seconds, std::vector<float>& frames);
void padKey(int key, double seconds, std::vector<float>& frames);

} // namespace ondrel::host::long_samples
