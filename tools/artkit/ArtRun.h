// The frame the panel art programs share: they paint offscreen, take one
// output folder and write each picture there as <name>.png.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdio>

namespace ondrel::art {

// Runs draw with a saver that writes an image as <dir>/<name>.png (at the
// given PNG quality, -1 for Qt's default) and answers whether it could; the
// program's exit code is 0 when draw answers true.
template <typename Draw> int run(int argc, char** argv, const char* tool, Draw&& draw, int pngQuality = -1)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out-dir>\n", tool);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const auto save = [&](const QImage& image, const QString& name) {
        const QString path = dir + "/" + name + ".png";
        if (image.save(path, "PNG", pngQuality))
            return true;
        std::fprintf(stderr, "%s: cannot write %s\n", tool, qPrintable(path));
        return false;
    };
    return draw(save) ? 0 : 1;
}

} // namespace ondrel::art
