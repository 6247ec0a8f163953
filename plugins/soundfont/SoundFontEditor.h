// The SoundFont player's editor: one fixed 1000 x 292 painted panel. A bank
// opens by the file dialog or a drop; the program shows on the two-line
// display, is stepped or picked from the list; eleven dials in four groups
// edit the parameters; a lamp lights while the engine sounds. It reads the
// plug-in's state directly and polls it every 33 ms. UI thread only.
#pragma once

#include "ParamFollow.h"
#include "SoundFontControls.h"
#include "SoundFontLcd.h"
#include "SoundFontPlugin.h"
#include "SoundFontProgramList.h"

#include <QPixmap>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>

namespace soundfont {

class SoundFontEditor : public QWidget {
    Q_OBJECT

public:
    SoundFontEditor(SoundFontPlugin* plugin, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void buildUi();
    Dial* addDial(ParamId id);
    void refreshFromPlugin();
    // The dials take the plug-in's values; one being dragged keeps the user's.
    void refreshDials();
    void onTick();
    void syncDisplay();
    void pushParam(uint32_t id, float value);
    bool readoutActive() const;
    void stepProgram(int delta);
    void openProgramList();
    void closeProgramList();
    void browseForFile();
    void loadPath(const QString& path);
    static bool isSoundFontPath(const QString& path);
    // What the side panel says under the file name: that a restored file is
    // not on this computer, else why the last file was refused, else what is
    // loaded (with the SFZ opcodes it plays without, or its notes); empty
    // when none applies.
    QString statusLine() const;
    // An SFZ file, rather than a bank's translated program, is open.
    bool playsSfzFile() const;
    // The plug-in is going away or has closed the editor: forget it and stop polling.
    void detachFromPlugin();

    SoundFontPlugin* plugin;
    ProgramDisplay* display = nullptr;
    DropPlate* dropPlate = nullptr;
    ProgramList* programList = nullptr;
    Key* browseKey = nullptr;
    Key* clearKey = nullptr;
    Key* prevKey = nullptr;
    Key* nextKey = nullptr;
    Key* listKey = nullptr;
    std::array<Dial*, kParamCount> dials{};
    QPixmap chassisCache;
    QSize chassisSize{-1, -1};
    double chassisDpr = 0.0;
    QRect lampRect;
    bool voiceLit = false;
    int32_t readoutParam = -1;
    int64_t readoutUntilMs = 0;
    QTimer* tickTimer = nullptr;
    zdpui::ParamFollow follow;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void focusSelf();
};

// The chassis: rounded panel, gradient, grain, highlight and four screws.
void paintChassis(QPainter& p, const QRectF& rect);

} // namespace soundfont
