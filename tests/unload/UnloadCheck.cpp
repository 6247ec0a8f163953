// A host unloads a bundle once its last plug-in is gone and goes on drawing
// its own windows, possibly loading the bundle again later. Nothing the bundle
// handed to Qt's process-wide state (font families, caches, resources) may
// point into the unloaded image:
//   ondrel_unload_check <bundle path>
// opens an editor and paints it, unloads the bundle, paints text in the faces
// the kit asks for, then does it all a second time.
#include "Bundle.h"
#include "TestHost.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>
#include <memory>

namespace {

using ondrel::testhost::Bundle;
using ondrel::testhost::PluginPtr;
using ondrel::testhost::TestHost;

// Opens the editor in a shown window, paints it, and ends everything.
bool showEditorOnce(const std::string& path)
{
    std::string error;
    std::unique_ptr<Bundle> bundle = Bundle::open(path, error);
    if (!bundle) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    TestHost host;
    PluginPtr plugin(bundle->create(&host));
    if (!plugin) {
        std::fprintf(stderr, "%s refuses to create its plug-in.\n", path.c_str());
        return false;
    }
    auto window = std::make_unique<QWidget>();
    window->resize(1200, 900);
    if (QWidget* editor = plugin->createEditor(window.get())) {
        editor->resize(editor->sizeHint());
        window->show();
        QApplication::processEvents();
        (void)window->grab();
    }
    window.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    plugin.reset();
    bundle.reset();
    return true;
}

// Text in every face the kit may have put in Qt's font cache.
void paintTextInKitFaces()
{
    QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    const char* faces[] = {"Inter",          "Inter Black",     "Inter ExtraBold", "Inter Extra Bold",
                           "Inter SemiBold", "Inter Semi Bold", "Inter Medium",    "Inter Light"};
    for (const char* face : faces) {
        QFont font(QString::fromLatin1(face));
        font.setPixelSize(13);
        p.setFont(font);
        p.drawText(4, 40, QStringLiteral("Threshold -18.0 dB"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: ondrel_unload_check <bundle path>\n", stderr);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string path = argv[1];
    for (int round = 0; round < 2; ++round) {
        if (!showEditorOnce(path))
            return 1;
        if (void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(still);
            std::fprintf(stderr, "%s stays mapped after the host closed it.\n", path.c_str());
            return 1;
        }
        paintTextInKitFaces();
    }
    std::puts("unloaded cleanly twice");
    return 0;
}
