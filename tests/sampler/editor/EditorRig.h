// What the sampler editor tests share: the references of reference.py (made
// once per run), synthetic mouse input and a sample buffer from a file.
#pragma once

#include "SampleBuffer.h"
#include "SampleDecoder.h"
#include "TestFiles.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace sampler_editor_test {

// The folder reference.py wrote, made on first use.
inline const std::filesystem::path& references()
{
    // Declared before `made`, whose initializer writes under it. Being static, the folder stays in
    // place between tests, so later calls reuse the files without running the script again.
    static ondrel::testhost::testing::ScratchDir dir;
    static const bool made = [] {
        using ondrel::testhost::testing::quoted;
        // Without the variable the script is sought from the current directory, which must then be
        // the source root.
        const char* source = std::getenv("ONDREL_SOURCE_DIR");
        const std::filesystem::path script =
            std::filesystem::path(source ? source : ".") / "tests/sampler/editor/reference.py";
        return ondrel::testhost::testing::run("/usr/bin/python3 " + quoted(script) + " " + quoted(dir.file("ref")));
    }();
    static const std::filesystem::path path = dir.file("ref");
    // Checked on each call, so a failed script run fails every test that asks for a reference, not
    // just the first.
    EXPECT_TRUE(made);
    return path;
}

inline std::string reference(const std::string& name)
{
    return (references() / name).string();
}

// Whitespace-separated rows of numbers.
inline std::vector<std::vector<double>> numberRows(const std::string& name)
{
    std::vector<std::vector<double>> rows;
    std::ifstream in(reference(name));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<double> row;
        size_t at = 0;
        while (at < line.size()) {
            size_t used = 0;
            // `used` counts the characters read. For "1.5 -2 " the index goes 0, 3, 4, 6, 7.
            // Trailing spaces must be skipped here too, since stod throws when it finds no number.
            row.push_back(std::stod(line.substr(at), &used));
            at += used;
            while (at < line.size() && line[at] == ' ')
                ++at;
        }
        rows.push_back(row);
    }
    return rows;
}

inline std::shared_ptr<const ysampler::SampleBuffer> decoded(const std::string& name)
{
    std::string error;
    auto s = ysampler::decodeSampleFile(reference(name), &error);
    // A failure still returns the null pointer, so a caller must test it before use.
    EXPECT_TRUE(s) << error;
    return s;
}

inline void mouseAt(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButtons held = Qt::LeftButton,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
{
    // A move names no changed button. `held` is the state after the event: a press includes its
    // button, a release does not.
    QMouseEvent e(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
    QApplication::sendEvent(&w, &e);
}

inline void press(QWidget& w, QPointF p, Qt::MouseButton b = Qt::LeftButton)
{
    mouseAt(w, QEvent::MouseButtonPress, p, b, Qt::NoModifier, b);
}
inline void moveTo(QWidget& w, QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    mouseAt(w, QEvent::MouseMove, p, Qt::LeftButton, m);
}
inline void release(QWidget& w, QPointF p, Qt::MouseButton b = Qt::LeftButton)
{
    mouseAt(w, QEvent::MouseButtonRelease, p, Qt::NoButton, Qt::NoModifier, b);
}
inline void doubleClickAt(QWidget& w, QPointF p)
{
    mouseAt(w, QEvent::MouseButtonDblClick, p);
    // No first press and release come before the double click.
    release(w, p);
}

} // namespace sampler_editor_test
