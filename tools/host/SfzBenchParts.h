// What the SFZ benches share: the player's state naming a file, the page
// cache emptied of a folder, a passage of events played at the wall clock's
// pace, the 10-ms windows where two passes differ, and the process's memory
// and reads as /proc gives them.
#pragma once

#include "OndrelAbi.h"

#include <map>
#include <string>
#include <vector>

namespace ondrel::host::sfz_bench {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr uint32_t kPolyphonyParam = 7;
constexpr uint32_t kReverbParam = 9;
constexpr uint32_t kChorusParam = 10;

// Numeric fields of a /proc file laid out "name: value"; field() is 0 where the kernel gives none.
std::map<std::string, long long> procFields(const char* path);
long long field(const std::map<std::string, long long>& fields, const char* name);
double mib(long long bytes);
// The resident high-water mark starts again from the resident size now.
void restartPeak();

// The player's state with its current parameters, naming `path` with no
// program; empty when the state cannot be read.
std::vector<unsigned char> stateNaming(zdp::IOndrelPlugin& plugin, const std::string& path);

// Every regular file under `dir` written out and dropped from the page cache;
// the files and bytes dropped.
std::pair<long long, long long> evictFolder(const std::string& dir);

// A host event at a frame of the passage: a note (velocity 0..1) or a controller (value 0..127).
struct PacedEvent {
    enum class Kind { NoteOn, NoteOff, Controller };
    long long frame;
    Kind kind;
    int number;
    float value;
};

// The events sorted by frame, those of one frame in the order given.
void sortEvents(std::vector<PacedEvent>& events);

// The events played at the pace of the wall clock (a host that renders
// faster would outrun any stream) into `out`, left then right channel end to
// end over out.size() / 2 frames. False when the run was interrupted.
bool playPaced(zdp::IOndrelPlugin& plugin, const std::vector<PacedEvent>& events, std::vector<float>& out);

// Windows of 10 ms where two passes differ: where a voice of either waited for its stream.
struct Dropouts {
    int windows = 0; // all windows of the passage
    int differing = 0;
    double firstAt = -1.0; // seconds; -1 when none differs
};
Dropouts compareWindows(const std::vector<float>& first, const std::vector<float>& second);
// "none (...)" or "N of M windows of 10 ms differ ..., the first at T s".
std::string describeDropouts(const Dropouts& d);

// While alive, SIGINT, SIGTERM and SIGHUP only raise interrupted(), so that a
// run can stop between blocks and remove what it wrote.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};
bool interrupted();

} // namespace ondrel::host::sfz_bench
