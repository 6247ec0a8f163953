// Decoding without the host's service: this program never publishes it, so
// the one-time lookup finds nothing and every file takes the bundle's road.
#include "DecodeFixture.h"

#include "AddressSpaceCap.h"
#include "SampleDecoder.h"
#include "WavImage.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include <sys/stat.h>

namespace sampler_decode_test::own_road {
namespace {

using namespace ysampler;

void expectBuffer(const SampleBuffer& b, const std::vector<float>& interleaved, int channels, double rate)
{
    ASSERT_EQ(b.channels, channels);
    EXPECT_EQ(b.rate, rate);
    ASSERT_EQ(size_t(b.frames()) * size_t(channels), interleaved.size());
    // Six levels asked: halving stops early only at 63 frames or fewer.
    size_t levels = 1;
    for (int64_t n = b.frames(); levels < 6 && n > 63; n = (n + 1) / 2)
        ++levels;
    EXPECT_EQ(b.levels.size(), levels);
    const auto& lv = b.levels[0];
    for (int64_t k = 0; k < b.frames(); ++k) {
        ASSERT_EQ(lv.left[size_t(k + 40)], interleaved[size_t(k * channels)]) << k;
        if (channels == 2) {
            ASSERT_EQ(lv.right[size_t(k + 40)], interleaved[size_t(k * channels + 1)]) << k;
        }
    }
}

// A FLAC file of `frames` stereo frames at `rate` written through
// libsndfile, whose stream header then claims 2^36 - 1 frames.
bool overstatedFlac(const std::string& path, int rate, int frames)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    std::vector<float> ramp(size_t(frames) * 2);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i % 200) / 400.0f;
    const bool written = sf_writef_float(f, ramp.data(), frames) == frames;
    sf_close(f);
    // The stream info block follows "fLaC" and its block header; its total
    // sample count is the low 36 bits of the 64-bit word at byte 18.
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char word[8];
    io.seekg(18);
    io.read(reinterpret_cast<char*>(word), 8);
    word[3] |= 0x0f;
    for (int i = 4; i < 8; ++i)
        word[i] = 0xff;
    io.seekp(18);
    io.write(reinterpret_cast<const char*>(word), 8);
    return written && io.good();
}

} // namespace

TEST(SampleDecodingOwnRoad, OneMaterialDecodesIdenticallyFromEveryContainer)
{
    ASSERT_FALSE(hostDecoder().present());
    Scratch s;
    ASSERT_TRUE(s.makeFormats(44100, 2, 3000));
    const std::vector<float> want = s.floats("material.f32");
    for (const char* name : {"material.wav", "material.rifx", "material.rf64", "material.aiff", "material.flac"}) {
        SCOPED_TRACE(name);
        std::string error = "unchanged";
        const auto b = decodeSampleFile(s.file(name), &error);
        ASSERT_NE(b, nullptr) << error;
        EXPECT_EQ(error, "");
        expectBuffer(*b, want, 2, 44100);
    }
    // Six channels keep the first two.
    const auto six = decodeSampleFile(s.file("six.wav"), nullptr);
    ASSERT_NE(six, nullptr);
    expectBuffer(*six, s.floats("six.f32"), 2, 48000);
}

TEST(SampleDecodingOwnRoad, LongFilesAreCutAt900SecondsAndDeclaredSizesAreNotTrusted)
{
    Scratch s;
    ASSERT_TRUE(s.makeFormats(8000, 1, 100));
    // 20 minutes at 8000 Hz: 900 s are kept.
    const auto b = decodeSampleFile(s.file("long.wav"), nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->frames(), 900 * 8000);
    EXPECT_EQ(b->levels[0].left[40 + 12345], float(12345 % 20000 - 10000) / 32768.0f);
    // A data chunk declaring 4 GiB over 1000 frames gives the 1000 frames.
    const auto o = decodeSampleFile(s.file("overdeclared.wav"), nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->frames(), 1000);
}

TEST(SampleDecodingOwnRoad, RatesOutsideThoseThePlugInsRunAtAreRefused)
{
    // 48000 frames of 16-bit mono, 96 KB whatever rate the header claims.
    const struct {
        const char* name;
        uint32_t rate;
        bool kept;
    } cases[] = {
        {"about 2 GHz", 2000000000u, false},       {"one above the highest rate", 768001u, false},
        {"the highest rate", 768000u, true},       {"1000 Hz, no audio rate", 1000u, false},
        {"the lowest rate above it", 1001u, true},
    };
    Scratch s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = ondrel::testfix::wavImage(c.rate, 1, 48000);
        s.write("rate.wav", image);
        std::string fromFile, fromBytes;
        const auto file = decodeSampleFile(s.file("rate.wav"), &fromFile);
        const auto bytes = decodeAudioBytes(image.data(), image.size(), &fromBytes);
        if (c.kept) {
            ASSERT_NE(file, nullptr) << fromFile;
            ASSERT_NE(bytes, nullptr) << fromBytes;
            EXPECT_EQ(file->rate, c.rate);
            EXPECT_EQ(file->frames(), 48000);
            continue;
        }
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(fromFile, "not an audio file this can read without the host (WAV, AIFF, FLAC or MP3)");
        EXPECT_EQ(fromBytes, fromFile);
    }
}

TEST(SampleDecodingOwnRoad, LyingHeadersDecodeWithinACappedAddressSpace)
{
    // Headers claiming far more than their files hold, at rates whose 900 s
    // would take gigabytes: each decodes to the frames it really holds.
    Scratch s;
    s.write("rate.wav", ondrel::testfix::wavImage(2000000000u, 1, 48000));
    s.write("length.wav", ondrel::testfix::wavImage(768000u, 2, 48000, 0xfffffff0u));
    ASSERT_TRUE(overstatedFlac(s.file("length.flac"), 192000, 48000));
    EXPECT_EXIT(
        {
            int code = ondrel::testfix::capAddressSpace(512ull << 20) ? 0 : 2;
            std::string error;
            if (decodeSampleFile(s.file("rate.wav"), &error) != nullptr ||
                error != "not an audio file this can read without the host (WAV, AIFF, FLAC or MP3)")
                code = 1;
            for (const char* name : {"length.wav", "length.flac"}) {
                const auto b = decodeSampleFile(s.file(name), nullptr);
                if (b == nullptr || b->frames() != 48000 || b->channels != 2)
                    code = 1;
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SampleDecodingOwnRoad, Mp3DecodesAlignedWithTheSignalItWasEncodedFrom)
{
    // Encoded here through libsndfile's LAME writer, which records the
    // encoder delay and padding in the stream's LAME tag; the decoder removes
    // both, so decoded frame k is source frame k and chop positions in frames
    // keep their meaning.
    Scratch s;
    const int rate = 44100, frames = 44100;
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = i / double(rate);
        x[size_t(i)] = float(0.5 * std::sin(2.0 * std::numbers::pi * (200.0 * t + 2000.0 * t * t)));
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* f = sf_open(s.file("tone.mp3").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    double quality = 0.0; // best
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
    ASSERT_EQ(sf_writef_float(f, x.data(), frames), frames);
    sf_close(f);

    std::string error;
    const auto b = decodeSampleFile(s.file("tone.mp3"), &error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_EQ(b->rate, rate);
    EXPECT_EQ(b->frames(), frames) << "delay and padding removed";
    const float* y = b->levels[0].left.data() + 40;
    // The best lag is 0 and the match there is a lossy codec's, far above any other lag's.
    auto snr = [&](int lag) {
        double sig = 0, err = 0;
        for (int i = 2000; i < frames - 2000; ++i) {
            sig += double(x[size_t(i)]) * x[size_t(i)];
            const double d = double(y[i + lag]) - x[size_t(i)];
            err += d * d;
        }
        return 10.0 * std::log10(sig / err);
    };
    EXPECT_GT(snr(0), 30.0);
    for (int lag : {-1152, -576, -529, -1, 1, 529, 576, 1152})
        EXPECT_LT(snr(lag), 10.0) << lag;
}

TEST(SampleDecodingOwnRoad, FailuresAnswerTheirMessages)
{
    Scratch s;
    s.write("eleven.wav", std::string(11, 'R'));
    s.write("twelve.bin", "hello world!");
    s.write("truncated.wav", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16));
    // A Sun AU file, which libsndfile reads but this road does not offer.
    s.write("au.mp3",
            std::string(".snd\0\0\0\x18\0\0\0\xc8\0\0\0\x03\0\0\xbb\x80\0\0\0\x01", 24) + std::string(200, '\x10'));
    // Ogg Vorbis, which the SFZ engine reads but this road leaves to the host.
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        SNDFILE* f = sf_open(s.file("tone.ogg").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        const std::vector<float> tone(4800, 0.25f);
        EXPECT_EQ(sf_writef_float(f, tone.data(), 4800), 4800);
        sf_close(f);
    }
    std::filesystem::create_directories(s.file("adir"));
    ASSERT_EQ(::mkfifo(s.file("fifo.wav").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"empty path", "", "no file"},
        {"missing", s.file("nothing.wav"), "the file is missing"},
        {"inside a missing directory", s.file("nothing/at/all.wav"), "the file is missing"},
        {"11 bytes", s.file("eleven.wav"), "the file is empty"},
        {"12 bytes no decoder takes", s.file("twelve.bin"),
         "not an audio file this can read without the host (WAV, AIFF, FLAC or MP3)"},
        {"a cut-off WAV header", s.file("truncated.wav"),
         "not an audio file this can read without the host (WAV, AIFF, FLAC or MP3)"},
        {"another container under the MP3 road", s.file("au.mp3"),
         "not an audio file this can read without the host (WAV, AIFF, FLAC or MP3)"},
        {"Ogg Vorbis", s.file("tone.ogg"), "not an audio file this can read without the host (WAV, AIFF, FLAC or MP3)"},
        {"a directory", s.file("adir"), "the file could not be opened"},
        {"a FIFO, which would block a reader", s.file("fifo.wav"), "the file could not be opened"},
        {"a path with a NUL byte", s.file("eleven.wav") + std::string("\0x", 2), "the file could not be opened"},
        {"a NUL after a missing name", s.file("nothing.wav") + std::string("\0x", 2), "the file could not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(decodeSampleFile(c.path, &error), nullptr);
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(decodeSampleFile(c.path, nullptr), nullptr) << "error may be null";
        // The bundle's own road answers the same when called directly.
        if (!c.path.empty()) {
            EXPECT_EQ(decodeWithoutHost(c.path, &error), nullptr);
            EXPECT_EQ(error, c.message);
        }
    }
    std::string error;
    EXPECT_EQ(decodeAudioBytes(nullptr, 100, &error), nullptr);
    EXPECT_EQ(error, "the file is empty");
    std::ifstream ogg(s.file("tone.ogg"), std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(ogg)), std::istreambuf_iterator<char>());
    EXPECT_EQ(decodeAudioBytes(image.data(), image.size(), &error), nullptr);
    EXPECT_EQ(error, "not an audio file this can read without the host (WAV, AIFF, FLAC or MP3)");
}

} // namespace sampler_decode_test::own_road
