// The gate's factory presets, in selector order. Each applies over the
// defaults of every parameter but Detector, so the sidechain routing
// survives a preset.
#pragma once

#include "FactoryPresets.h"
#include "GateParams.h"

#include <iterator>

namespace zdg {

using ondrel::zdp::ParamValue;
using ondrel::zdp::Preset;
using ondrel::zdp::preset;

// Opens above -38 dB and closes after 60 ms below -43. With Soft the floor falls 2 dB per dB under
// -43, so it reaches Range, -14, at -50 dB.
inline constexpr ParamValue kPreVocal[] = {{kThreshold, -38.0f}, {kRange, -14.0f},    {kAttack, 3.0f}, {kHold, 60.0f},
                                           {kRelease, 250.0f},   {kHysteresis, 5.0f}, {kSoft, 1.0f}};
// The filters shape only the detector signal, so hits are judged between 180 Hz and 6 kHz while
// the audio keeps its full band. Pre-open adds 2 ms of latency, 96 frames at 48 kHz.
inline constexpr ParamValue kPreSnare[] = {
    {kThreshold, -24.0f}, {kRange, -40.0f}, {kAttack, 0.1f},     {kHold, 40.0f},      {kRelease, 120.0f},
    {kHysteresis, 6.0f},  {kPreOpen, 2.0f}, {kHighpass, 180.0f}, {kLowpass, 6000.0f}, {kSoft, 0.0f}};
inline constexpr ParamValue kPreKick[] = {{kThreshold, -20.0f}, {kRange, -50.0f},   {kAttack, 0.1f},
                                          {kHold, 50.0f},       {kRelease, 150.0f}, {kHysteresis, 6.0f},
                                          {kPreOpen, 2.0f},     {kLowpass, 250.0f}, {kSoft, 0.0f}};
// The widest hysteresis here: open above -52 dB, held down to -60.
inline constexpr ParamValue kPreNoise[] = {{kThreshold, -52.0f}, {kRange, -24.0f},   {kAttack, 5.0f},
                                           {kHold, 200.0f},      {kRelease, 600.0f}, {kHysteresis, 8.0f},
                                           {kSoft, 1.0f},        {kRmsDetect, 1.0f}};
inline constexpr ParamValue kPreTight[] = {{kThreshold, -18.0f}, {kRange, -80.0f},  {kAttack, 0.05f},
                                           {kHold, 5.0f},        {kRelease, 40.0f}, {kHysteresis, 3.0f},
                                           {kSoft, 0.0f},        {kPreOpen, 1.0f}};
// Hysteresis stays at its default of 3, so ducking ends below -33 dB. Falling gain uses Release
// and rising gain Attack, so the dip takes the 300 ms and the recovery the 5 ms.
inline constexpr ParamValue kPreDuck[] = {{kThreshold, -30.0f}, {kRange, -10.0f}, {kAttack, 5.0f}, {kHold, 60.0f},
                                          {kRelease, 300.0f},   {kDuck, 1.0f},    {kSoft, 1.0f}};

inline constexpr Preset kPresets[] = {
    {"Default", nullptr, 0},       preset("Vocal Cleanup", kPreVocal), preset("Snare Gate", kPreSnare),
    preset("Kick Gate", kPreKick), preset("Noise Floor", kPreNoise),   preset("Tight Gate", kPreTight),
    preset("Ducker", kPreDuck),
};
inline constexpr int kPresetCount = int(std::size(kPresets));

} // namespace zdg
