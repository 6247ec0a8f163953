// The strings decoder against sox's and libsndfile's reads of the same files
// (written by make_audio.sh), and the routing by name: a ".flac" name in any
// case decodes only as FLAC, any other name only as WAV, Wave64, RF64 or AIFF.
#include "StringsLoading.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace stringstest::decode {
namespace {

namespace fs = std::filesystem;

fs::path audioDir()
{
    const char* dir = std::getenv("STRINGS_AUDIO_FILES");
    return dir ? fs::path(dir) : fs::path();
}

std::vector<float> soxRead(const fs::path& file)
{
    std::ifstream f(fs::path(file.string() + ".f32"), std::ios::binary);
    std::vector<float> v;
    float x;
    while (f.read(reinterpret_cast<char*>(&x), sizeof x))
        v.push_back(x);
    return v;
}

struct SndRead {
    std::vector<float> samples;
    int channels = 0;
    double rate = 0.0;
};

SndRead sndfileRead(const fs::path& file)
{
    SndRead r;
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f)
        return r;
    r.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, r.samples.data(), info.frames);
    sf_close(f);
    r.channels = info.channels;
    r.rate = info.samplerate;
    return r;
}

struct FileCase {
    const char* file;
    int channels;
    double rate;
};

// Unsigned 8-bit: libsndfile and sox both read (x - 128) / 128; dr_wav, which
// the instrument's description was written around, reads x / 127.5 - 1, a
// difference of under 0.8 % of full scale.
const FileCase kReadable[] = {
    {"s16.wav", 2, 44100},   {"s24.wav", 1, 48000},     {"f32.wav", 2, 48000},
    {"u8.wav", 1, 22050},    {"s16.aiff", 2, 44100},    {"s16.w64", 2, 44100},
    {"tone.flac", 2, 48000}, {"mono24.flac", 1, 48000}, {"TONE.FLAC", 2, 48000},
};

TEST(Decode, MatchesSoxAndLibsndfile)
{
    ASSERT_FALSE(audioDir().empty()) << "STRINGS_AUDIO_FILES is not set";
    for (const FileCase& c : kReadable) {
        const fs::path file = audioDir() / c.file;
        std::vector<float> samples;
        int channels = 0;
        long long frames = 0;
        double rate = 0.0;
        ASSERT_TRUE(ystrings::decodeAudioFile(file.string(), samples, channels, frames, rate)) << c.file;
        EXPECT_EQ(channels, c.channels) << c.file;
        EXPECT_EQ(rate, c.rate) << c.file;
        EXPECT_EQ(samples.size(), size_t(frames) * size_t(channels)) << c.file;
        const SndRead lib = sndfileRead(file);
        EXPECT_EQ(samples, lib.samples) << c.file;
        const fs::path soxFile = std::string(c.file) == "TONE.FLAC" ? audioDir() / "tone.flac" : file;
        const std::vector<float> sox = soxRead(soxFile);
        ASSERT_EQ(samples.size(), sox.size()) << c.file;
        float worst = 0.0f;
        for (size_t i = 0; i < sox.size(); ++i)
            worst = std::max(worst, std::fabs(samples[i] - sox[i]));
        EXPECT_LE(worst, 1e-6f) << c.file;
    }
}

TEST(Decode, RefusesWhatItsNameDoesNotAllow)
{
    ASSERT_FALSE(audioDir().empty());
    const char* const refused[] = {"flac_named.wav", "wav_named.flac", "tone.ogg",
                                   "ogg_named.wav",  "not_wave.wav",   "missing.wav"};
    for (const char* name : refused) {
        std::vector<float> samples{1.0f};
        int channels = 7;
        long long frames = 7;
        double rate = 7.0;
        EXPECT_FALSE(ystrings::decodeAudioFile((audioDir() / name).string(), samples, channels, frames, rate)) << name;
        EXPECT_TRUE(samples.empty()) << name;
        EXPECT_EQ(channels, 0) << name;
        EXPECT_EQ(frames, 0) << name;
        EXPECT_EQ(rate, 0.0) << name;
    }
}

} // namespace
} // namespace stringstest::decode
