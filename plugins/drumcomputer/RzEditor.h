// The drum computer's editor window: a fixed 1000 x 533 face named "RzRoot"
// that shows the kit Kit selects. The host owns it through its parent; once
// detached it no longer reaches the plug-in.
#pragma once

#include <QWidget>

namespace rzcomp {

class RzPlugin;

class RzEditor final : public QWidget {
public:
    RzEditor(RzPlugin* plugin, QWidget* parent);
    // A parent that deletes the editor first leaves the plug-in without it.
    ~RzEditor() override;
    void detachFromPlugin() { plugin_ = nullptr; }
    RzPlugin* plugin() const { return plugin_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RzPlugin* plugin_;
};

} // namespace rzcomp
