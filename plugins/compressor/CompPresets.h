// The compressor's factory presets. Each applies over the defaults of every
// parameter but the sidechain source, so the routing survives a preset.
#pragma once

#include "CompParams.h"
#include "FactoryPresets.h"

#include <cstdint>
#include <functional>
#include <iterator>

namespace zdc {

using ondrel::zdp::ParamValue;
using ondrel::zdp::Preset;
using ondrel::zdp::preset;

inline constexpr ParamValue kPreVocal[] = {{kThreshold, -18.0f}, {kRatio, 3.0f},     {kKnee, 6.0f},
                                           {kSoft, 1.0f},        {kAttack, 8.0f},    {kRelease, 120.0f},
                                           {kAuto, 1.0f},        {kAutoMakeup, 1.0f}};
inline constexpr ParamValue kPreBus[] = {{kThreshold, -14.0f}, {kRatio, 2.0f},     {kKnee, 9.0f}, {kSoft, 1.0f},
                                         {kAttack, 30.0f},     {kRelease, 300.0f}, {kAuto, 1.0f}, {kRmsSize, 12.0f}};
inline constexpr ParamValue kPreDrums[] = {{kThreshold, -12.0f}, {kRatio, 6.0f},    {kKnee, 2.0f},    {kSoft, 1.0f},
                                           {kAttack, 1.0f},      {kRelease, 80.0f}, {kPreComp, 2.0f}, {kRmsSize, 0.0f}};
inline constexpr ParamValue kPreDeEss[] = {{kThreshold, -28.0f}, {kRatio, 8.0f},   {kAttack, 0.5f}, {kRelease, 60.0f},
                                           {kHighpass, 5000.0f}, {kRmsSize, 0.0f}, {kKnee, 3.0f},   {kSoft, 1.0f}};
inline constexpr ParamValue kPreDuck[] = {
    {kThreshold, -30.0f}, {kRatio, 8.0f}, {kAttack, 5.0f}, {kRelease, 250.0f}, {kAuto, 1.0f}};
inline constexpr ParamValue kPreLimit[] = {{kThreshold, -3.0f}, {kRatio, 20.0f},     {kKnee, 0.0f},
                                           {kSoft, 0.0f},       {kAttack, 0.5f},     {kRelease, 50.0f},
                                           {kPreComp, 3.0f},    {kLimitOutput, 1.0f}};

// In selector order.
inline constexpr Preset kPresets[] = {
    {"Default", nullptr, 0},           preset("Vocal Levelling", kPreVocal), preset("Bus Glue", kPreBus),
    preset("Drum Punch", kPreDrums),   preset("De-Esser", kPreDeEss),        preset("Ducker", kPreDuck),
    preset("Safety Limit", kPreLimit),
};
inline constexpr int kPresetCount = int(std::size(kPresets));

// Sends every parameter but Detector its default, then the preset's pairs in
// order, each through `set`, so an editor can report every value to the host.
// A row outside the table sends nothing and answers false.
bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set);

} // namespace zdc
