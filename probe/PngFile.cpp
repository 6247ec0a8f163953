/*
 * Encodes an image into a temporary file and renames it over the target only after encoding and
 * closing succeed. On failure the temporary file is removed and an existing target keeps its
 * contents.
 */
#include "PngFile.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::probe {

namespace {

bool pngEncode(const RgbImage& image, std::FILE* file)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a failure in any later call also ends in this
    // cleanup.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < image.height; ++row)
        png_write_row(png, image.rgb.data() + static_cast<std::size_t>(row) * image.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePngAtomically(const RgbImage& image, const std::string& path)
{
    if (image.width <= 0 || image.height <= 0)
        return false;
    // Staying in the same folder keeps the rename within one filesystem.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // mkstemp makes the file private; the host reads it as an ordinary file.
    fchmod(fd, 0644);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        // Until fdopen succeeds the descriptor must be closed by hand; afterwards fclose does it.
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    const bool encoded = pngEncode(image, file);
    // Closed even when encoding failed. Buffered data is flushed here, so a full disk may show
    // only now.
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace ondrel::probe
