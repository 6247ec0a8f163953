// The meter's two parameters (what its editor shows), its descriptor, and
// each view's default and minimum window size. Ranges live in the table
// alone: the engine clamps to it and the editor rounds what it reads.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdmt {

enum ParamId : uint32_t {
    kView = 0,
    kTheme,
};

constexpr int kParamCount = 2;

// Views, the values of View.
enum View : int {
    kViewStrip = 0,
    kViewGrid,
    kViewWaveform,
    kViewSpectrogram,
    kViewSpectrum,
    kViewStereo,
    kViewScope,
    kViewLoudness,
    kViewPeak,
};

constexpr int kViewCount = 9;

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeMeter(ondrel::zdp::ZdpDescriptor& out);

struct ViewSize {
    int width;
    int height;
};

// 520 x 200 for a view outside the table.
ViewSize defaultViewSize(int view);
// 150 x 90 for every view but the strip, the grid and the peak meter.
ViewSize minimumViewSize(int view);
// The label the editor's menu gives a view; empty outside the table.
const char* viewLabel(int view);

} // namespace zdmt
