// Streaming long samples through the SoundFont player: a library of long
// samples written for the run (see LongSampleLibrary) and a passage holding
// 32 to 64 voices (see StreamPassage), played at real-time pace in pairs of
// passes on fresh instances, warm (the files as the page cache holds them)
// and cold (dropped from it before each pass), in each format. Each pass
// times the load (state restored, first note sounding) and takes the
// process's resident peak through the load and the passage; each pair counts
// the 10-ms windows where its passes differ, where a voice waited for its
// stream.
#pragma once

#include "Loaded.h"

#include <ostream>
#include <string>
#include <vector>

namespace ondrel::host {

// `formats` holds "flac" and/or "wav"; `small` writes the small library.
// Answers a process exit code; the library is removed on every path.
int runSfzStreamBench(Loaded& loaded, const std::vector<std::string>& formats, double seconds, bool small,
                      std::ostream& out);

} // namespace ondrel::host
