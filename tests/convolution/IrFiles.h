// The response files the loading tests decode, written once per test program
// by ref/ir_files.py (numpy, and sox for FLAC and AIFF) into a directory of
// its own that is removed again at exit.
#pragma once

#include "../dsp/ref/ref_script.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace ondrel::convtest {

class IrFiles {
public:
    // The files' directory, or an empty string when the script failed.
    static const IrFiles& get()
    {
        static const IrFiles files;
        return files;
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }
    bool ready() const { return rows_.size() == 9; }
    // Frames, channels and rate of the script's files, in its order: unit,
    // six, mono, long, the tone source, tone.flac, tone.aiff, the zeroed
    // noise and the same noise with non-finite samples.
    const std::vector<std::vector<double>>& rows() const { return rows_; }

    IrFiles(const IrFiles&) = delete;
    IrFiles& operator=(const IrFiles&) = delete;

private:
    IrFiles() : dir_(std::filesystem::temp_directory_path() / ("ondrel-irfiles-" + std::to_string(getpid())))
    {
        rows_ = ondrel::dsptest::runRefScriptLines("../../convolution/ref/ir_files.py", dir_.string());
    }
    ~IrFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::filesystem::path dir_;
    std::vector<std::vector<double>> rows_;
};

} // namespace ondrel::convtest
