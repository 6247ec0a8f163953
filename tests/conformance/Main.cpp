// Runs the conformance checks on one bundle:
//   ondrel_conformance --bundle <path> [--peer <path of another bundle>] [--state <saved state>]
// (or ONDREL_CONFORMANCE_BUNDLE in the environment). Qt runs off-screen so the
// editor checks need no display. What the editors remember between runs
// (settings, user presets) goes to a scratch home made for the run, so one
// check's clicks cannot change what the next run opens.
#include "Subject.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::string bundle;
    std::string peer;
    std::string state;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bundle")
            bundle = argv[++i];
        else if (arg == "--peer")
            peer = argv[++i];
        else if (arg == "--state")
            state = argv[++i];
    }
    if (bundle.empty())
        if (const char* env = std::getenv("ONDREL_CONFORMANCE_BUNDLE"))
            bundle = env;
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (bundle.empty()) {
        std::fputs("usage: ondrel_conformance --bundle <path> [--peer <path>] [--state <path>]\n", stderr);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir home;
    if (!home.isValid()) {
        std::fputs("cannot make a scratch home for the run\n", stderr);
        return 2;
    }
    for (const char* place : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(place, home.filePath(QString::fromLatin1(place)).toLocal8Bit());
    QApplication app(argc, argv);
    std::string error;
    if (!conformance::openSubject(bundle, peer, state, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    conformance::closeSubject();
    return result;
}
