// Quick facts about rendered audio for the commands' one-line reports.
#pragma once

#include "AudioFile.h"

namespace ondrel::host {

bool allFinite(const testhost::Audio& audio);
// Largest absolute sample in dBFS; -inf for silence.
double peakDb(const testhost::Audio& audio);

} // namespace ondrel::host
