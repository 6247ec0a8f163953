// What an effect plug-in asks of its editor. An editor is a QWidget that also
// derives from this, so the plug-in side stays free of Qt and can detach and
// delete an editor without knowing its class.
#pragma once

class QWidget;

namespace ondrel::zdp {

class EffectEditor {
public:
    // Virtual so that the plug-in's destroy() can delete an open editor.
    virtual ~EffectEditor() = default;

    // The editor itself, as the widget handed to the host.
    virtual QWidget* widget() = 0;
    // Copies every parameter value into the controls without reporting any.
    virtual void refreshFromPlugin() = 0;
    // Forgets the plug-in and stops the timer: every later call and tick
    // does nothing, so an editor outliving its plug-in stays harmless.
    virtual void detachFromPlugin() = 0;
};

} // namespace ondrel::zdp
