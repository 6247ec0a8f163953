#pragma once
// Writes an 8-bit RGB PNG atomically: to a temporary name in the target's
// folder, renamed over the target once complete.

#include "CaptureWindow.h"

#include <string>

namespace ondrel::probe {

bool writePngAtomically(const RgbImage& image, const std::string& path);

} // namespace ondrel::probe
