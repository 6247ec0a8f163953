// Where the amp editor's knobs sit on the face, in editor pixels. The face
// art is drawn from this table, and the editor lays its knobs over it.
#pragma once

#include "AmpParams.h"

#include <cstdint>

namespace zdga {

struct KnobPlace {
    uint32_t id;
    const char* name;
    double centreX, centreY;
    double pointerRadius, capRadius;
};

constexpr KnobPlace kKnobPlaces[8] = {
    {kAmp, "Amp", 250.0, 358.03, 13.97, 23.01},        {kGain, "Gain", 356.97, 358.03, 17.46, 28.76},
    {kBass, "Bass", 451.35, 358.03, 16.04, 26.43},     {kMiddle, "Middle", 534.72, 358.03, 16.04, 26.42},
    {kTreble, "Treble", 618.09, 358.03, 16.01, 26.37}, {kPresence, "Presence", 699.89, 358.03, 16.04, 26.43},
    {kMaster, "Master", 787.98, 358.03, 17.49, 28.8},  {kGate, "Gate", 863.48, 358.03, 12.94, 21.32},
};

// The face (drawn at the top of the editor) and the clip lamp.
constexpr int kFaceWidth = 1060, kFaceHeight = 530;
constexpr double kLampX = 884.0, kLampY = 323.5, kLampSize = 58.0;

} // namespace zdga
