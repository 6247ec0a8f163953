// Where the de-esser listens and where it splits, as free functions so the
// engine, the editor's plot and the tests agree on one set of numbers.
#pragma once

namespace zdde {

// The Frequency parameter's usable span: the band and the split follow it
// only within these limits.
constexpr float kLowestCentre = 2000.0f;
constexpr float kHighestCentre = 12000.0f;
// A third of an octave and a semitone as frequency ratios.
constexpr float kThirdOctave = 1.2599211f;
constexpr float kSemitone = 1.0594631f;

// The 2/3-octave detector band around `freq` (held within 2 .. 12 kHz): a
// third of an octave either side of it.
void detectorBand(float freq, float& lowHz, float& highHz);

// The split-mode crossover: a third of an octave and a semitone below the
// centre, so the band's lower skirt is already on the reduced side.
float crossoverHz(float freq);

// The level change in dB at `freqHz` while the engine reduces by
// `reductionDb` (negative values count as 0): the whole spectrum in wideband
// mode, the LR4 high band above crossoverHz(frequencyParam) in split mode.
float reductionDbAt(float freqHz, float frequencyParam, float reductionDb, bool split, double sampleRate);

} // namespace zdde
