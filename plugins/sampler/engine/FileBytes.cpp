#include "FileBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ysampler {

FileRead readFileBytes(const std::string& path, int64_t maxBytes, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    // A NUL would cut the path short.
    if (path.empty() || path.find('\0') != std::string::npos)
        return FileRead::NotOpened;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? FileRead::Missing : FileRead::NotOpened;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return FileRead::NotOpened;
    if (st.st_size > maxBytes)
        return FileRead::TooLarge;
    try {
        bytes.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return FileRead::TooLarge;
    } catch (const std::length_error&) {
        return FileRead::TooLarge;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return FileRead::Read;
}

} // namespace ysampler
