/*
 * Turns a user's file into a two-channel response by way of decoder functions the host supplies.
 * loadResponseFile tests the decoder and the path first, then calls the decoder, checks its answer
 * and copies the first two channels out of the interleaved buffer. The result is built in local
 * vectors and moved to the caller at the end, so a failure at any step leaves the caller's
 * response as it was.
 */
#include "ResponseFile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>

namespace zdcv {

namespace {

constexpr int kErrorCapacity = 256;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and F5
        // upwards lies past the last code point, so all of these end in the final branch.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        // The remaining size includes the lead byte, so it must exceed `more`. A lone C3 at the
        // end has 1 <= 1 and fails.
        if (s.size() - i <= static_cast<std::size_t>(more))
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((t & 0xC0u) != 0x80u)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (t & 0x3Fu);
        }
        // Two-byte forms need no check, since a lead of C2 already starts at 0x80.
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// Gives the decoded buffer back to the host however the load ends.
struct Returned {
    // Called without a null check, so an object may be made only after present() has held.
    HostFreeFn release;
    float* samples;
    ~Returned()
    {
        if (samples != nullptr)
            release(samples);
    }
};

} // namespace

bool isDecodablePath(const std::string& utf8Path)
{
    // c_str() ends at the first NUL, so with one inside, stat would test a shorter name than the
    // string holds.
    if (utf8Path.empty() || utf8Path.find('\0') != std::string::npos || !isUtf8(utf8Path))
        return false;
    struct stat st {};
    return ::stat(utf8Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ResponseLoad loadResponseFile(const HostAudioDecoder& host, const std::string& utf8Path, IrData& out,
                              std::string& error)
{
    if (!host.present()) {
        error = kNoDecoderText;
        return ResponseLoad::NoDecoder;
    }
    if (!isDecodablePath(utf8Path)) {
        error = kUnreadableText;
        return ResponseLoad::NotAFile;
    }

    float* samples = nullptr;
    std::int64_t frames = 0;
    std::int32_t channels = 0;
    double rate = 0.0;
    char message[kErrorCapacity] = {};
    const int ok = host.decode(utf8Path.c_str(), &samples, &frames, &channels, &rate, message, kErrorCapacity);
    // Taken over before the answer is judged, so a decoder that reports failure but still sets a
    // buffer gets it back too.
    const Returned returned{host.release, samples};
    // Ends the text even if the decoder filled the whole buffer, as it is read as a C string
    // below.
    message[kErrorCapacity - 1] = '\0';
    if (ok != 1 || samples == nullptr || frames < 1 || channels < 1) {
        // The decoder's own text counts only when it reports failure; a claimed success with
        // unusable values gets the general one.
        error = ok != 1 && message[0] != '\0' ? message : kUnreadableText;
        return ResponseLoad::Failed;
    }
    // NaN is neither below nor above a limit, so it needs the isfinite test.
    if (!std::isfinite(rate) || rate < kLowestFileRate || rate > kHighestFileRate) {
        error = kUnreadableText;
        return ResponseLoad::Failed;
    }

    try {
        // At most 2,304,000 frames of at most 2^31 - 1 channels: the largest
        // index stays far inside 64 bits.
        const std::int64_t kept = std::min(frames, kMaxResponseFrames);
        const std::int64_t stride = channels;
        // A mono file reads channel 0 twice, so the result has equal lengths and counts as stereo.
        // Channels past the second are ignored.
        const std::int64_t rightChannel = channels >= 2 ? 1 : 0;
        std::vector<float> left(static_cast<std::size_t>(kept));
        std::vector<float> right(static_cast<std::size_t>(kept));
        // One sample that is no number would make every output of the
        // convolution one too; as silence the rest of the file stays usable.
        const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
        for (std::int64_t i = 0; i < kept; ++i) {
            left[static_cast<std::size_t>(i)] = finite(samples[i * stride]);
            right[static_cast<std::size_t>(i)] = finite(samples[i * stride + rightChannel]);
        }
        // Both allocations have succeeded by now and moving the vectors does not throw, so `out`
        // changes completely or not at all.
        out.left = std::move(left);
        out.right = std::move(right);
        out.sampleRate = rate;
    } catch (const std::bad_alloc&) {
        error = kUnreadableText;
        return ResponseLoad::Failed;
    } catch (const std::length_error&) {
        error = kUnreadableText;
        return ResponseLoad::Failed;
    }
    error.clear();
    return ResponseLoad::Loaded;
}

} // namespace zdcv
