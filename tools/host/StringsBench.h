// The strings instrument on the bench. The ABI tells a host neither when a
// plug-in's content has loaded nor how many sampler players sound, so the
// bench times an instance of the strings plug-in class linked into this host
// (the code the bundle carries), waits for its pack, and reads its players.
#pragma once

#include "Bench.h"

#include <string>

namespace ondrel::host {

inline constexpr const char* kStringsId = "ondrel.strings";

// A strings instance looking for its content as the bundle's does.
testhost::PluginPtr makeStrings(zdp::IOndrelHost& host);
// Processes silent blocks until the articulation and sections `plugin` (made
// by makeStrings) plays are loaded; false with a sentence when the pack is
// missing or does not load within a minute.
bool waitForStrings(zdp::IOndrelPlugin& plugin, double rate, std::string& error);
// The sampler players sounding in `plugin` (made by makeStrings).
int stringsPlayers(const zdp::IOndrelPlugin& plugin);

} // namespace ondrel::host
