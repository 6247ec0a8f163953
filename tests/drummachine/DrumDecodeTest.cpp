// Pad recordings decoded against what sox decodes from the same files (mono
// by remix -, cut at 30 s); RF64 and MP3 written through libsndfile.
#include "DrumRig.h"
#include "PadSampleDecode.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace drumdecode_test {
namespace {

using drumtest::PadFiles;

// The pad files are made once and shared by all tests of the suite. Tests that write their own
// files beside them use different names, and each test first asserts `made`, since without the
// files there is nothing to compare.
class PadDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite() { files = new PadFiles(); }
    static void TearDownTestSuite()
    {
        delete files;
        files = nullptr;
    }
    static PadFiles* files;
};
PadFiles* PadDecode::files = nullptr;

// Returns null when the bytes are refused; the reason goes to `error` if one is given.
std::unique_ptr<drumsynth::SampleData> decode(const std::vector<uint8_t>& bytes, std::string* error = nullptr)
{
    return drumsynth::decodeSampleBytes(bytes.data(), bytes.size(), error);
}

// Mono float samples written by libsndfile in `format`, read back as bytes.
std::vector<uint8_t> writeWithSndfile(const std::string& path, const std::vector<float>& mono, int rate, int format)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // An empty result means that the file could not be opened for this format, for instance when
    // libsndfile was built without its encoder.
    if (f == nullptr)
        return {};
    sf_writef_float(f, mono.data(), sf_count_t(mono.size()));
    // Closing completes the header and writes out what the encoder still holds, so the file must
    // not be read before this.
    sf_close(f);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(PadDecode, EveryContainerDecodesToWhatSoxDecodes)
{
    ASSERT_TRUE(files->made) << "make_pad_files.py did not run";
    struct Case {
        const char* file;
        double rate;
    };
    for (const Case c : {Case{"wav16.wav", 48000}, Case{"wav24.wav", 48000}, Case{"float.wav", 48000},
                         Case{"rifx.wav", 48000}, Case{"aiff.aiff", 48000}, Case{"aifc.aifc", 48000},
                         Case{"flac.flac", 48000}, Case{"mono.wav", 44100}, Case{"long.wav", 8000}}) {
        // Starts non-empty so that the check below proves a successful decode clears it.
        std::string error = "untouched";
        const auto sample = decode(files->bytes(c.file), &error);
        ASSERT_NE(sample, nullptr) << c.file << ": " << error;
        EXPECT_EQ(error, "");
        const std::vector<float> expected = files->soxMono(c.file);
        // Equal lengths are required before the loop, which indexes both by the same i.
        ASSERT_EQ(sample->samples.size(), expected.size()) << c.file;
        EXPECT_EQ(sample->sampleRate, c.rate) << c.file;
        // The peak is the largest magnitude of either sign, taken from sox's samples and not from
        // the decoder's own.
        float peak = 0.0f;
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(sample->samples[i], expected[i], 1e-6f) << c.file << " sample " << i;
            peak = std::max(peak, std::fabs(expected[i]));
        }
        EXPECT_NEAR(sample->peak, peak, 1e-6f) << c.file;
    }
    // 40 s at 8 kHz keeps its first 30 s.
    EXPECT_EQ(decode(files->bytes("long.wav"))->samples.size(), size_t(240000));
}

// A header's frame count sizes nothing: a data chunk declaring 4 GiB that
// holds 1.5 s decodes to the 1.5 s.
TEST_F(PadDecode, OverdeclaredDataChunkDecodesWhatIsThere)
{
    ASSERT_TRUE(files->made);
    std::vector<uint8_t> bytes = files->bytes("wav16.wav");
    // Makes sure the header is the plain 44-byte one, so that bytes 40 to 43 are the data chunk's
    // size and not something else.
    ASSERT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    // Writes F0 FF FF FF, which is 0xFFFFFFF0 read low byte first, 16 bytes short of 4 GiB.
    for (int i = 0; i < 4; ++i)
        bytes[40 + size_t(i)] = 0xF0 | uint8_t(i == 0 ? 0 : 0x0F);
    const auto sample = decode(bytes);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->samples.size(), files->soxMono("wav16.wav").size());
}

TEST_F(PadDecode, Rf64ThroughLibsndfileMatchesItsSource)
{
    ASSERT_TRUE(files->made);
    const std::vector<float> mono = files->soxMono("mono.wav");
    // Float samples are stored without rounding to integers, which lets the comparison below stay
    // as tight as 1e-6.
    const auto bytes = writeWithSndfile(files->path("pad.rf64"), mono, 44100, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    ASSERT_GE(bytes.size(), 4u);
    // Without this check a file written as ordinary WAV would pass and leave RF64 untested.
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RF64");
    const auto sample = decode(bytes);
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(sample->samples.size(), mono.size());
    for (size_t i = 0; i < mono.size(); ++i)
        ASSERT_NEAR(sample->samples[i], mono[i], 1e-6f) << "sample " << i;
}

// MP3 decoders add their own delay: the best lag, then the correlation. A
// decaying chord, which the encoder keeps (it drops much of a noise).
TEST_F(PadDecode, Mp3CorrelatesWithItsSourceAfterAlignment)
{
    ASSERT_TRUE(files->made);
    // One second of three sines at 0.3 each: the sum cannot exceed 0.9, so nothing clips before
    // encoding.
    std::vector<float> chord(44100);
    for (size_t i = 0; i < chord.size(); ++i) {
        const double t = double(i) / 44100.0;
        chord[i] =
            float(0.3 * std::exp(-2.0 * t) *
                  (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) + std::sin(2 * M_PI * 329.6 * t)));
    }
    const auto bytes =
        writeWithSndfile(files->path("pad.mp3"), chord, 44100, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    ASSERT_GE(bytes.size(), 12u) << "libsndfile wrote no MP3";
    const auto sample = decode(bytes);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->sampleRate, 44100.0);
    const std::vector<float>& y = sample->samples;
    double best = 0.0;
    // Tries the decoded sound 0 to 2999 samples late, up to about 68 ms at 44.1 kHz. The energies
    // are summed again for each lag because the overlap changes with it.
    for (int lag = 0; lag < 3000; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = 0; i + size_t(lag) < y.size() && i < chord.size(); ++i) {
            xy += double(chord[i]) * y[i + size_t(lag)];
            xx += double(chord[i]) * chord[i];
            yy += double(y[i + size_t(lag)]) * y[i + size_t(lag)];
        }
        // Dividing by both energies makes the result 1 for equal shapes at any gain, so a level
        // change by the codec does not count. The tiny term avoids dividing by zero when the
        // overlap is silent.
        best = std::max(best, xy / std::sqrt(xx * yy + 1e-30));
    }
    EXPECT_GT(best, 0.99);
}

TEST_F(PadDecode, RefusalsCarryTheirReasons)
{
    ASSERT_TRUE(files->made);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<uint8_t> text(400, 'a');
    std::vector<uint8_t> fakeFlac = text;
    // The tag alone picks the FLAC reader, which then has to refuse the letters that follow.
    std::memcpy(fakeFlac.data(), "fLaC", 4);
    // Without their tags a FLAC and a WAV go down the "anything else"
    // branch, which takes MPEG audio only.
    std::vector<uint8_t> flacBody = files->bytes("flac.flac");
    // One changed byte is enough to break the tag; the rest stays a valid FLAC stream.
    flacBody[0] = 'x';
    std::vector<uint8_t> wave = files->bytes("wav16.wav");
    std::vector<uint8_t> renamed = wave;
    std::memcpy(renamed.data(), "JUNK", 4);
    // Ogg Vorbis is a format the SFZ engine reads through the same reader, not the pads.
    const std::vector<uint8_t> vorbis =
        writeWithSndfile(files->path("pad.ogg"), files->soxMono("mono.wav"), 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    // Too few bytes and unrecognised content have different reasons: eleven bytes count as empty,
    // while 400 letters are long enough to be examined and are then unreadable.
    const Case cases[] = {
        {"eleven bytes", std::vector<uint8_t>(11, 0), drumsynth::decodeErrors::kEmpty},
        {"text", text, drumsynth::decodeErrors::kUnreadable},
        {"fLaC tag on text", fakeFlac, drumsynth::decodeErrors::kUnreadable},
        {"FLAC without its tag", flacBody, drumsynth::decodeErrors::kUnreadable},
        {"WAV without its tag", renamed, drumsynth::decodeErrors::kUnreadable},
        {"Ogg Vorbis", vorbis, drumsynth::decodeErrors::kUnreadable},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(decode(c.bytes, &error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    std::string error;
    // Called directly because the helper takes a vector. A null pointer must be refused before any
    // byte is read, even with a length of 100, and gives the same reason as too short an input.
    EXPECT_EQ(drumsynth::decodeSampleBytes(nullptr, 100, &error), nullptr);
    EXPECT_EQ(error, drumsynth::decodeErrors::kEmpty);
}

} // namespace
} // namespace drumdecode_test
