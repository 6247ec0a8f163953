// The utility's factory presets, in menu order. Each applies over the
// defaults of every parameter, so one preset never inherits another's
// settings ("Wide" after "Side Solo" plays in stereo).
#pragma once

#include "FactoryPresets.h"
#include "UtilityParams.h"

#include <iterator>

namespace zdu {

using ondrel::zdp::ParamValue;
using ondrel::zdp::Preset;
using ondrel::zdp::preset;

inline constexpr ParamValue kPreMonoSum[] = {{kChannel, float(kMono)}};
inline constexpr ParamValue kPreNarrow[] = {{kWidth, 60.0f}};
inline constexpr ParamValue kPreWide[] = {{kWidth, 140.0f}, {kMonoBass, 1.0f}, {kMonoBelow, 120.0f}};
inline constexpr ParamValue kPreBassMono[] = {{kMonoBass, 1.0f}, {kMonoBelow, 120.0f}};
inline constexpr ParamValue kPreSideSolo[] = {{kChannel, float(kSideOnly)}};

inline constexpr Preset kPresets[] = {
    {"Default", nullptr, 0},  preset("Mono Sum", kPreMonoSum),   preset("Narrow", kPreNarrow),
    preset("Wide", kPreWide), preset("Bass Mono", kPreBassMono), preset("Side Solo", kPreSideSolo),
};
inline constexpr int kPresetCount = int(std::size(kPresets));

} // namespace zdu
