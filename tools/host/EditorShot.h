// Opens a plug-in's editor in a host window, lets its timers run while audio
// flows, and writes what the window shows to a PNG file.
#pragma once

#include "AudioFile.h"
#include "OndrelAbi.h"

#include <QSize>

#include <string>

namespace ondrel::host {

enum class ShotResult { Saved, NoEditor, Failed };

// `size` invalid: the editor's own size. `feed` (two channels) is processed in
// real time, looping, for `settleMs` before the grab.
ShotResult takeEditorShot(zdp::IOndrelPlugin& plugin, const testhost::Audio& feed, const std::string& pngPath,
                          QSize size, int settleMs, std::string& error);

} // namespace ondrel::host
