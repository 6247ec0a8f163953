// An editor opened the way a host window shows it, and the words the editor
// checks use to name its widgets: class, object name, parameter tag and
// rectangle in the editor's coordinates, so a failure says what to move.
#pragma once

#include "LayoutSweep.h"
#include "Subject.h"

#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace conformance {

using ondrel::testfix::HostLook;

// Sets the application's palette and font as a host does before it opens an
// editor; the destructor puts the previous ones back.
class HostLookScope {
public:
    explicit HostLookScope(const HostLook& look);
    ~HostLookScope();

private:
    QPalette oldPalette;
    QFont oldFont;
};

// A plug-in of the subject with its editor filling a host window's layout.
// `editor` is null for bundles without an editor.
struct OpenEditor {
    OpenEditor();
    // The plug-in holds `values` (id, value, in this order) before its
    // editor opens, as a host restoring a session sets them.
    explicit OpenEditor(const std::vector<std::pair<uint32_t, float>>& values);
    ~OpenEditor();
    // Resizes the host window to `size` and lets the editor lay itself out.
    void show(QSize size);
    Instance inst;
    std::unique_ptr<QWidget> window;
    QPointer<QWidget> editor;
};

void settleEvents();

// "class 'name' [id 4 "Cutoff"] (x,y wxh)" for failure messages.
std::string describe(const QWidget& editor, const QWidget& w);

} // namespace conformance
