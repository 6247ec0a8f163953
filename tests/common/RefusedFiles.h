// Files every loader must refuse, as users meet them: text named like audio
// or a bank, a RIFF header whose sizes run past the end of the file, an empty
// file, a folder, a FIFO and a path that does not exist, each under every
// suffix the editors filter drops and dialogs by. A FIFO must never block a
// reader: FifoWatch releases one that does (it opens the write end, which
// ends the reader's wait, and closes it, which gives it end of file) and
// says so, so a check fails instead of hanging.
#pragma once

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ondrel::testfix {

struct RefusedFile {
    std::string path;
    std::string what; // for messages
    bool fifo = false;
};

class RefusedFiles {
public:
    explicit RefusedFiles(const std::vector<std::string>& suffixes = {"wav", "flac", "sf2", "sfz"})
    {
        for (const std::string& suffix : suffixes) {
            add("bad_text." + suffix, "text named ." + suffix, [](const std::string& path) {
                std::ofstream(path) << "This is a text file that only has the name of a wave file.\n";
            });
            add("lying." + suffix, "a RIFF header whose sizes run past the end, named ." + suffix,
                [&suffix](const std::string& path) { writeLyingRiff(path, suffix == "sf2"); });
            add("empty." + suffix, "an empty file named ." + suffix,
                [](const std::string& path) { std::ofstream{path}; });
            add("folder." + suffix, "a folder named ." + suffix,
                [](const std::string& path) { ::mkdir(path.c_str(), 0700); });
            add(
                "pipe." + suffix, "a FIFO named ." + suffix,
                [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, true);
            add("missing." + suffix, "a missing path named ." + suffix, [](const std::string&) {});
        }
    }

    bool valid() const { return dir_.isValid(); }
    const std::vector<RefusedFile>& files() const { return files_; }

private:
    template <typename Make> void add(const std::string& name, const std::string& what, Make make, bool fifo = false)
    {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        make(path);
        files_.push_back({path, what, fifo});
    }

    static void put32(std::string& s, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s.push_back(char(v >> (8 * i)));
    }

    // A WAV (or SoundFont) header announcing far more than the file holds: the
    // file ends where the first sample (or sub-chunk) would begin.
    static void writeLyingRiff(const std::string& path, bool soundFont)
    {
        std::string s = "RIFF";
        put32(s, 0x7ffffff0u);
        if (soundFont) {
            s += "sfbkLIST";
            put32(s, 0x7fffff00u);
            s += "INFO";
        } else {
            s += "WAVEfmt ";
            put32(s, 16);
            const uint16_t format[] = {1, 1};
            for (uint16_t v : format)
                s.append(reinterpret_cast<const char*>(&v), 2);
            put32(s, 48000);
            put32(s, 96000);
            const uint16_t block[] = {2, 16};
            for (uint16_t v : block)
                s.append(reinterpret_cast<const char*>(&v), 2);
            s += "data";
            put32(s, 0x10000000u);
        }
        std::ofstream(path, std::ios::binary) << s;
    }

    QTemporaryDir dir_;
    std::vector<RefusedFile> files_;
};

// While it lives, every `patience` it releases any reader that holds `fifo`
// open (a reader that does not block has long let go by then).
class FifoWatch {
public:
    FifoWatch(std::string fifo, std::chrono::milliseconds patience)
        : path_(std::move(fifo)), thread_([this, patience] { watch(patience); })
    {
    }
    ~FifoWatch()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    // Whether a reader had to be released.
    bool released() const { return released_.load(); }

private:
    void watch(std::chrono::milliseconds patience)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, patience, [this] { return stop_; })) {
            // Opening the write end without blocking succeeds only while a
            // reader holds the FIFO open.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released_.store(true);
                ::close(fd);
            }
        }
    }

    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

} // namespace ondrel::testfix
