// A library of long samples for the SFZ streaming bench, written at bench
// time into a folder of its own under the temporary directory and removed
// with the object: a piano laid out as free SFZ pianos are (sampled every few
// keys, each region stretched over its neighbours, velocity layers, samples
// longest in the bass) and a looped pad the passage selects with controller 1,
// in FLAC, WAV or both (24-bit 48 kHz stereo, one SFZ file per format).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ondrel::host::long_samples {

struct Layout {
    std::vector<int> pianoKeys; // the sampled keys, rising
    int layers = 1;
    double longest = 30.0, shortest = 16.0; // seconds, lowest and highest sampled key
    std::vector<int> padKeys;
    double padSeconds = 24.0;
    double padLoopStart = 4.0, padLoopEnd = 23.0; // seconds
    double pianoRelease = 0.8, padRelease = 1.5;  // ampeg_release

    // The full library; the small one for a quick check (a few samples of 16 s).
    static Layout full();
    static Layout small();
    double pianoSeconds(int sampledKey) const;
    // The sampled key a region of `keys` plays for `key` (the regions split
    // the keyboard halfway between sampled keys).
    static int sampledKeyFor(const std::vector<int>& keys, int key);
};

struct FormatFiles {
    std::string format; // "flac" or "wav"
    std::string sfzPath;
    std::string folder; // its samples, for eviction
    int files = 0;
    double seconds = 0.0;
    long long bytes = 0;
};

class Library {
public:
    // Writes the library for `formats` on up to `threads` threads; null with
    // `error` when it could not be written (what was written is removed) or
    // the run was interrupted.
    static std::unique_ptr<Library> write(const Layout& layout, const std::vector<std::string>& formats, int threads,
                                          std::string& error);
    ~Library(); // removes the folder
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& folder() const { return folder_; }
    const std::vector<FormatFiles>& formats() const { return formats_; }
    long long bytes() const;
    // Its lines of the report: layout, each format, what writing took.
    void describe(std::ostream& out) const;

private:
    explicit Library(const Layout& layout) : layout_(layout) {}

    Layout layout_;
    std::string folder_;
    std::vector<FormatFiles> formats_;
    double writeSeconds_ = 0.0;
};

} // namespace ondrel::host::long_samples
