// Test entry for a process that sees no system fonts but DejaVu: a host that
// has not registered Inter. fontconfig reads FONTCONFIG_FILE when Qt first
// builds its font database, so it is set before the QApplication exists.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QFile config(dir.filePath("fonts.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig>\n"
                                "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                                "  <cachedir>%1</cachedir>\n</fontconfig>\n")
                     .arg(dir.filePath("cache"))
                     .toUtf8());
    config.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(config.fileName()));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
