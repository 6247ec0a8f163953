// Samples as free libraries ship them: Ogg Vorbis and Opus, written here by
// libsndfile from the same two tones as a float WAV and played through the
// engine from files and from memory images. The codecs are lossy, so each is
// judged by the two tones' levels at the output (a closed form: the tones'
// own amplitudes at full velocity and volume) and by what is left besides.

#include "SfzRig.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace sfzengine_test::ogg {

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 7200; // 0.15 s, within the preload
constexpr double kLowHz = 440.0, kHighHz = 1320.0;
constexpr double kLowAmp = 0.4, kHighAmp = 0.2;

// Mono: both tones. Stereo: the low tone left, the high one right.
std::vector<float> twoTones(int channels)
{
    std::vector<float> out(size_t(kFrames) * size_t(channels));
    for (int i = 0; i < kFrames; ++i) {
        const double low = kLowAmp * std::sin(2.0 * M_PI * kLowHz * i / kRate);
        const double high = kHighAmp * std::sin(2.0 * M_PI * kHighHz * i / kRate);
        if (channels == 1) {
            out[size_t(i)] = float(low + high);
        } else {
            out[size_t(i) * 2] = float(low);
            out[size_t(i) * 2 + 1] = float(high);
        }
    }
    return out;
}

bool writeSoundFile(const fs::path& path, int format, int channels)
{
    SF_INFO info{};
    info.samplerate = int(kRate);
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    const std::vector<float> frames = twoTones(channels);
    const sf_count_t written = sf_writef_float(f, frames.data(), kFrames);
    return sf_close(f) == 0 && written == kFrames;
}

std::vector<char> bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Amplitude of `hz` over 2400 frames from `from`: a whole number of periods
// of both tones, so the sum needs no window.
double amplitudeAt(const std::vector<float>& x, size_t from, double hz)
{
    constexpr size_t n = 2400;
    std::complex<double> sum;
    for (size_t i = 0; i < n; ++i)
        sum += double(x[from + i]) * std::polar(1.0, -2.0 * M_PI * hz * double(i) / kRate);
    return 2.0 * std::abs(sum) / double(n);
}

// RMS of what is left after the two tones at their measured levels and phases.
double residual(const std::vector<float>& x, size_t from)
{
    constexpr size_t n = 2400;
    std::vector<double> rest(x.begin() + std::ptrdiff_t(from), x.begin() + std::ptrdiff_t(from + n));
    for (double hz : {kLowHz, kHighHz}) {
        std::complex<double> sum;
        for (size_t i = 0; i < n; ++i)
            sum += rest[i] * std::polar(1.0, -2.0 * M_PI * hz * double(i) / kRate);
        const std::complex<double> c = 2.0 * sum / double(n);
        for (size_t i = 0; i < n; ++i)
            rest[i] -= std::real(c * std::polar(1.0, 2.0 * M_PI * hz * double(i) / kRate));
    }
    double energy = 0.0;
    for (double v : rest)
        energy += v * v;
    return std::sqrt(energy / double(n));
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

} // namespace

TEST(SfzOgg, VorbisAndOpusSamplesPlayAsTheirWav)
{
    const fs::path dir = fs::path(::testing::TempDir()) / ("sfzogg_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Case {
        const char* file;
        int format;
        int channels;
        bool memory;  // a memory image of that name instead of the file
        double level; // dB within which each tone plays
        double rest;  // dB below the louder tone that the rest stays
    };
    const Case cases[] = {
        {"tones.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, false, 0.01, 100.0},
        {"tones.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, false, 0.5, 30.0},
        {"tones.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, false, 0.5, 30.0},
        {"stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, false, 0.5, 30.0},
        {"stereo.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, true, 0.5, 30.0},
        {"image.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, true, 0.5, 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(writeSoundFile(dir / c.file, c.format, c.channels)) << sf_strerror(nullptr);
        SfzRig rig;
        if (c.memory) {
            rig.images.emplace_back(c.file, bytesOf(dir / c.file));
            fs::remove(dir / c.file);
        }
        const auto result =
            rig.load(std::string("<region> sample=") + c.file + " pitch_keycenter=60\n", (dir / "tones.sfz").string());
        ASSERT_TRUE(result.parsed) << result.error;
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.render(4096);
        const size_t from = 1200;
        // A mono sample plays both tones on both sides; a stereo one keeps its channels.
        const std::vector<const std::vector<float>*> sides = {&out.left, &out.right};
        for (int side = 0; side < 2; ++side) {
            const std::vector<float>& x = *sides[size_t(side)];
            const double low = c.channels == 1 || side == 0 ? kLowAmp : 0.0;
            const double high = c.channels == 1 || side == 1 ? kHighAmp : 0.0;
            for (const auto& [hz, amp] : {std::pair{kLowHz, low}, std::pair{kHighHz, high}}) {
                const double got = amplitudeAt(x, from, hz);
                if (amp > 0.0)
                    EXPECT_NEAR(db(got / amp), 0.0, c.level) << "side " << side << " at " << hz << " Hz";
                else
                    EXPECT_LT(db(got / std::max(low, high)), -c.rest) << "side " << side << " at " << hz << " Hz";
            }
            EXPECT_LT(db(residual(x, from) / std::max(low, high)), -c.rest) << "side " << side;
        }
    }
    fs::remove_all(dir);
}

// The reader a long sample streams through takes Ogg too: read in uneven
// stretches across pages, a three-channel Vorbis and an Opus file give
// libsndfile's own decode of their first two channels, frame for frame. The
// sampler's road still refuses them, with its own message.
TEST(SfzOgg, TheStreamingReaderDecodesOggAsLibsndfileDoes)
{
    const fs::path dir = fs::path(::testing::TempDir()) / ("sfzogg_reader_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    constexpr int kLong = 30000;
    struct Case {
        const char* file;
        int format;
        int channels;
    };
    for (const Case& c : {Case{"three.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 3},
                          Case{"two.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2}}) {
        SCOPED_TRACE(c.file);
        const fs::path path = dir / c.file;
        {
            SF_INFO info{};
            info.samplerate = int(kRate);
            info.channels = c.channels;
            info.format = c.format;
            SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
            std::vector<float> frames(size_t(kLong) * size_t(c.channels));
            for (size_t i = 0; i < frames.size(); ++i)
                frames[i] = float(0.3 * std::sin(0.01 * double(i)));
            EXPECT_EQ(sf_writef_float(f, frames.data(), kLong), kLong);
            sf_close(f);
        }
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        std::vector<float> whole(size_t(info.frames) * size_t(info.channels));
        const sf_count_t decoded = sf_readf_float(f, whole.data(), info.frames);
        sf_close(f);

        ysampler::AudioFileReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(path.string(), int64_t(1) << 30, &error)) << error;
        ASSERT_EQ(reader.channels(), 2);
        EXPECT_EQ(reader.frames(), info.frames);
        std::vector<float> read;
        for (int64_t got = 1, stretch = 777; got > 0; stretch = stretch == 777 ? 5000 : 777) {
            std::vector<float> part(size_t(stretch) * 2);
            got = reader.read(part.data(), stretch);
            read.insert(read.end(), part.begin(), part.begin() + std::ptrdiff_t(got * 2));
        }
        ASSERT_EQ(int64_t(read.size()), decoded * 2);
        for (sf_count_t i = 0; i < decoded; ++i)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(read[size_t(i) * 2 + size_t(ch)], whole[size_t(i) * size_t(info.channels) + size_t(ch)])
                    << "frame " << i << " channel " << ch;

        ysampler::AudioFileReader sampler;
        EXPECT_FALSE(sampler.open(path.string(), int64_t(1) << 30, &error, 2, ysampler::AudioFormats::WithoutOgg));
        EXPECT_EQ(error, "not an audio file this can read without the host (WAV, AIFF, FLAC or MP3)");
    }
    fs::remove_all(dir);
}

// A sample file no reader takes drops its region with a reason naming what is read.
TEST(SfzOgg, AnUnreadableSampleNamesTheFormatsRead)
{
    const fs::path dir = fs::path(::testing::TempDir()) / ("sfzogg_junk_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string junk(4096, 'x');
    junk.replace(0, 4, "OggS");
    std::ofstream(dir / "junk.ogg", std::ios::binary) << junk;
    SfzRig rig;
    const auto result = rig.load("<region> sample=junk.ogg\n", (dir / "junk.sfz").string());
    fs::remove_all(dir);
    EXPECT_FALSE(result.parsed);
    ASSERT_FALSE(result.diagnostics.empty());
    EXPECT_EQ(result.diagnostics.back().message,
              "region dropped: not an audio file this can read (WAV, AIFF, FLAC, MP3, Ogg Vorbis or Opus)");
}

} // namespace sfzengine_test::ogg
