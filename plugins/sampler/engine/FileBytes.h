#pragma once

// A sample file read whole into memory for the decoders, refused unless it
// is a regular file within a size cap. Opening does not block on a FIFO, so
// a path naming one cannot stall a loader. Qt-free, any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace ysampler {

enum class FileRead { Read, Missing, NotOpened, TooLarge };

// Into `bytes` (resized to what was read); anything but Read leaves it empty.
FileRead readFileBytes(const std::string& path, int64_t maxBytes, std::vector<unsigned char>& bytes);

} // namespace ysampler
