// Values beyond a row's range, set by the host or read from a saved state
// someone edited, play no louder than the row's own bound: each row at
// min - 1, max + 1, 10 x max, +-1e30 and NaN plays the short take no louder
// than with the value at the nearer bound (a value that is no number: than at
// either bound or as the plug-in started), plus 0.5 dB, and finitely. Where
// the blob holds a row's value as a 32-bit float, the same values are written
// there and loaded. The conformance run checks the rows in dB and % (levels,
// gains, mixes, feedbacks, depths: where a value beyond the row most often
// turns into a louder sound); the slow sweep checks every other row.
#include "BoundsExceptions.h"
#include "Measures.h"
#include "ShortTake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace conformance::bounds {
namespace {

using Blob = std::vector<unsigned char>;

constexpr double kHeadroom = 1.0592537251772889; // +0.5 dB
// Takes below -100 dBFS count as silent, whatever their level.
constexpr double kSilent = 1e-5;

struct Beyond {
    const char* name;
    float (*of)(const zdp::ZdpParamInfo& row);
};

const Beyond kBeyond[] = {
    {"min - 1", [](const zdp::ZdpParamInfo& row) { return row.minValue - 1.0f; }},
    {"max + 1", [](const zdp::ZdpParamInfo& row) { return row.maxValue + 1.0f; }},
    {"10 x max", [](const zdp::ZdpParamInfo& row) { return 10.0f * row.maxValue; }},
    {"+1e30", [](const zdp::ZdpParamInfo&) { return 1e30f; }},
    {"-1e30", [](const zdp::ZdpParamInfo&) { return -1e30f; }},
    {"NaN", [](const zdp::ZdpParamInfo&) { return std::numeric_limits<float>::quiet_NaN(); }},
};

Stereo takeWithValue(ShortTakes& takes, uint32_t id, float value)
{
    return takes.take([&](zdp::IOndrelPlugin& p) { p.setParameter(id, value); });
}

// The take after loading `blob`; none when the plug-in refuses it (which
// leaves it as it was, so nothing beyond a bound is heard).
std::optional<Stereo> takeLoading(ShortTakes& takes, const Blob& blob)
{
    bool loaded = false;
    Stereo take = takes.take([&](zdp::IOndrelPlugin& p) { loaded = p.loadState(blob.data(), int(blob.size())); });
    if (!loaded)
        return std::nullopt;
    return take;
}

struct Saved {
    Blob blob;
    float stored;
};

Saved savedWithValue(ShortTakes& takes, uint32_t id, float value)
{
    Saved s{};
    s.blob = takes.saved([&](zdp::IOndrelPlugin& p) {
        p.setParameter(id, value);
        s.stored = p.getParameter(id);
    });
    return s;
}

bool holdsFloat(const Blob& blob, size_t at, float v)
{
    return at + 4 <= blob.size() && std::memcmp(blob.data() + at, &v, 4) == 0;
}

// Where the blob keeps a row's value as a little-endian float: the offsets
// holding the stored minimum in a blob saved at the minimum and the stored
// maximum in one saved at the maximum.
std::vector<size_t> floatsOfRow(const Saved& atMin, const Saved& atMax)
{
    std::vector<size_t> at;
    if (atMin.blob.size() != atMax.blob.size() || atMin.stored == atMax.stored)
        return at;
    for (size_t i = 0; i + 4 <= atMin.blob.size(); ++i)
        if (holdsFloat(atMin.blob, i, atMin.stored) && holdsFloat(atMax.blob, i, atMax.stored))
            at.push_back(i);
    return at;
}

Blob withValueAt(Blob blob, const std::vector<size_t>& offsets, float value)
{
    for (const size_t i : offsets)
        std::memcpy(blob.data() + i, &value, 4);
    return blob;
}

struct RowPeaks {
    double atMin;
    double atMax;
    double asStarted;

    // The loudest the row may play with `value`.
    double bound(const zdp::ZdpParamInfo& row, float value) const
    {
        double reference = std::max({atMin, atMax, asStarted});
        if (value >= row.maxValue)
            reference = atMax;
        else if (value <= row.minValue)
            reference = atMin;
        return std::max(reference * kHeadroom, kSilent);
    }
};

std::string heard(const Stereo& take)
{
    return figure(dbfs(samplePeak(take))) + " dBFS";
}

void expectWithinBound(const Stereo& take, double bound, const std::string& what)
{
    EXPECT_TRUE(take.allFinite()) << what;
    EXPECT_LE(samplePeak(take), bound) << what << " plays at " << heard(take) << ", its bound allows "
                                       << figure(dbfs(bound)) << " dBFS";
}

bool inDecibelsOrPercent(const zdp::ZdpParamInfo& row)
{
    return std::strcmp(row.unit, "dB") == 0 || std::strcmp(row.unit, "%") == 0;
}

void checkRows(bool levels)
{
    ShortTakes takes;
    const double asStarted = samplePeak(takes.take([](zdp::IOndrelPlugin&) {}));
    int rowsInBlob = 0;
    for (const zdp::ZdpParamInfo& row : subject().rows) {
        if (inDecibelsOrPercent(row) != levels || row.minValue == row.maxValue || whyLouderBeyondBounds(row.id))
            continue;
        const RowPeaks peaks{samplePeak(takeWithValue(takes, row.id, row.minValue)),
                             samplePeak(takeWithValue(takes, row.id, row.maxValue)), asStarted};
        const Saved atMin = savedWithValue(takes, row.id, row.minValue);
        const Saved atMax = savedWithValue(takes, row.id, row.maxValue);
        const std::vector<size_t> inBlob = floatsOfRow(atMin, atMax);
        rowsInBlob += inBlob.empty() ? 0 : 1;
        for (const Beyond& beyond : kBeyond) {
            const float value = beyond.of(row);
            const double bound = peaks.bound(row, value);
            const std::string what = "row " + std::to_string(row.id) + " \"" + row.name + "\" at " + beyond.name;
            expectWithinBound(takeWithValue(takes, row.id, value), bound, what + " (set)");
            if (inBlob.empty())
                continue;
            if (const auto loaded = takeLoading(takes, withValueAt(atMax.blob, inBlob, value)))
                expectWithinBound(*loaded, bound, what + " (in the blob)");
        }
    }
    testing::Test::RecordProperty("rows_edited_in_the_blob", rowsInBlob);
    testing::Test::RecordProperty("take_as_started", figure(dbfs(asStarted)) + " dBFS");
}

TEST(Bounds, LevelsBeyondTheirRowsPlayNoLouderThanTheirBounds)
{
    checkRows(true);
}

TEST(BoundsSweep, OtherValuesBeyondTheirRowsPlayNoLouderThanTheirBounds)
{
    checkRows(false);
}

} // namespace
} // namespace conformance::bounds
