/*
 * Creates scratch directories and reference audio for the decoding tests. A reference comes from a
 * Python script that writes the WAV and a raw float dump of the samples it must decode to; the
 * dump is read back here, so the expected values never pass through the decoder under test. Paths
 * go through quoted() before they enter a shell command. Failures are reported by an empty vector
 * or false, which callers must check.
 */
#include "TestFiles.h"

#include "ScriptRunner.h"

#include <sndfile.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <unistd.h>

namespace ondrel::testhost::testing {

ScratchDir::ScratchDir()
{
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("ondrel-testhost-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
}

ScratchDir::~ScratchDir()
{
    // The overload with an error code does not throw on a failed removal, which would end the
    // program if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool run(const std::string& command)
{
    return ondrel::testscripts::shell(command);
}

std::string quoted(const std::filesystem::path& p)
{
    std::string q = "'";
    // A quote cannot be escaped inside single quotes, so it closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : p.string())
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::vector<float> makeReferenceWav(const std::filesystem::path& wav, int rate, int channels, int frames)
{
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    const std::filesystem::path script =
        std::filesystem::path(source ? source : ".") / "tests" / "testhost" / "make_wav.py";
    const std::filesystem::path raw = wav.string() + ".f32";
    if (!run("/usr/bin/python3 " + quoted(script) + " " + quoted(wav) + " " + quoted(raw) + " " + std::to_string(rate) +
             " " + std::to_string(channels) + " " + std::to_string(frames)))
        return {};
    std::vector<float> samples(size_t(frames) * size_t(channels));
    std::ifstream in(raw, std::ios::binary);
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    // A dump that is missing or too short counts as failure, so no zero-filled tail passes for
    // expected samples.
    if (in.gcount() != std::streamsize(samples.size() * sizeof(float)))
        return {};
    return samples;
}

std::vector<float> readWithSndfile(const std::filesystem::path& wav, int& channels, int& rate)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    // Both are cleared before the check, so a failed open leaves zeros and not the caller's old
    // values.
    channels = rate = 0;
    if (!f)
        return {};
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, samples.data(), info.frames);
    sf_close(f);
    channels = info.channels;
    rate = info.samplerate;
    return samples;
}

} // namespace ondrel::testhost::testing
