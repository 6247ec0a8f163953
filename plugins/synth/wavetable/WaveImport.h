// Audio made into a user wavetable: a file of whole 2048-sample cycles, one
// short cycle resampled to 2048 samples, or a recording of one sustained note
// whose pitch is tracked and whose harmonics at evenly spaced moments are
// resynthesised as cycles that share the loudest moment's phase pattern and
// start at the rising zero crossing of their fundamental. Pure computation
// on the UI thread (behind the wait cursor); the correlation sums are direct,
// so a minute of audio takes a noticeable moment.
#pragma once

#include "UserTables.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ysynth::wtimport {

constexpr int kFrameLength = 2048;
constexpr int kMaxResultFrames = 256;

struct Options {
    int mode = 0;       // 0: decide, 1: whole 2048-sample cycles, else pitched
    int maxFrames = 64; // below 1 counts as 1; never more than 256
};

struct Result {
    bool ok = false;
    const char* message = "";
    std::vector<float> samples; // frames x 2048
    int frames = 0;
};

Result fromAudio(const float* samples, long long count, double sampleRate, const Options& options);
Result fromSingleCycle(const float* samples, long long count);
Result fromPitched(const float* x, long long count, double sampleRate, const Options& options);

// Whether the first bytes of a file hold the export's "clm " chunk declaring
// 2048-sample cycles; the chunk walk never wraps, whatever the sizes say.
bool declaresWholeCycles(const unsigned char* bytes, size_t count);
// Reads at most the first 4096 bytes of the file at a UTF-8 path.
bool fileDeclaresWholeCycles(const std::string& path);

namespace detail {

double medianPeriod(const float* x, long long begin, long long end, double sampleRate);
double periodAt(const float* x, long long start, int window, int minLag, int maxLag, std::vector<double>& scratch);
// Every read stays inside [lo, hi): the window shrinks near the ends, and the
// period is kept when even a short window does not fit.
double refinePeriod(const float* x, long long lo, long long hi, long long centre, double period);
void harmonicsAt(const float* x, long long start, int length, double period, int harmonics,
                 std::vector<double>& magnitudes, std::vector<double>& phases, std::vector<double>& window);

} // namespace detail

} // namespace ysynth::wtimport

namespace ysynth {

// Each frame without its mean, the table normalised to +-32767; empty for no
// frames or a silent table.
UserTableData makeUserTable(const float* samples, int frames, const std::string& name);

} // namespace ysynth
