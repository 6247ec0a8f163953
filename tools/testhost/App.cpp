#include "App.h"

#include <QDir>
#include <QFontDatabase>

namespace ondrel::testhost {

std::unique_ptr<QApplication> App::make(int& argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    // A host that ships Inter also dresses its own windows in it, so the
    // editors inherit it as their base family.
    if (registerInterFonts() > 0) {
        QFont font = QApplication::font();
        font.setFamilies({QStringLiteral("Inter")});
        QApplication::setFont(font);
    }
    return app;
}

QApplication& App::ensure()
{
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *running;
    static int argc = 1;
    static char name[] = "ondrel-testhost";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = make(argc, argv);
    return *app;
}

int App::registerInterFonts()
{
    // Where Debian's fonts-inter puts its faces, older and newer releases.
    const char* const dirs[] = {"/usr/share/fonts/opentype/inter", "/usr/share/fonts/truetype/inter"};
    int added = 0;
    for (const char* dir : dirs) {
        const QDir d(QString::fromLatin1(dir));
        for (const QString& file : d.entryList({"*.otf", "*.ttf"}, QDir::Files, QDir::Name))
            if (QFontDatabase::addApplicationFont(d.filePath(file)) >= 0)
                ++added;
    }
    return added;
}

} // namespace ondrel::testhost
