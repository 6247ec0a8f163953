/*
 * Keeps the constant tables behind the meter's parameters and views, and answers lookups into
 * them. The size and label lookups share one range check, so a view outside 0..8 gets a fallback
 * value instead of reading past the table.
 */
#include "MeterParams.h"

#include "ParamTable.h"

namespace zdmt {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// View's upper bound of 8 is kViewCount - 1, so adding a view means raising it along with the enum
// and kViews.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kView, "View", "", 0.0f, 8.0f, 0.0f, kParamStepped},
    {kTheme, "Theme", "", 0.0f, 1.0f, 0.0f, kParamStepped},
};

struct ViewRow {
    const char* label;
    ViewSize defaultSize;
    ViewSize minimumSize;
};

// Indexed directly by the View value, so the rows must stay in the enum's order.
constexpr ViewRow kViews[kViewCount] = {
    {"Strip (everything)", {1398, 134}, {760, 90}},
    {"Grid", {760, 312}, {420, 220}},
    {"Waveform", {520, 150}, {150, 90}},
    {"Spectrogram", {460, 220}, {150, 90}},
    {"Spectrum", {520, 230}, {150, 90}},
    {"Stereo", {300, 300}, {150, 90}},
    {"Scope", {420, 190}, {150, 90}},
    {"Loudness", {360, 150}, {150, 90}},
    {"Peak", {110, 320}, {84, 120}},
};

bool inTable(int view)
{
    return view >= 0 && view < kViewCount;
}

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describeMeter(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.meter", "Ondrel Meter", ondrel::zdp::kKindEffect, 100, kParamCount);
}

ViewSize defaultViewSize(int view)
{
    return inTable(view) ? kViews[view].defaultSize : ViewSize{520, 200};
}

ViewSize minimumViewSize(int view)
{
    return inTable(view) ? kViews[view].minimumSize : ViewSize{150, 90};
}

const char* viewLabel(int view)
{
    return inTable(view) ? kViews[view].label : "";
}

} // namespace zdmt
