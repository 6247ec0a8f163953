// The keys instrument's editor: the program list on the left; on the right
// the top bar, the family picture, five pages of knobs and switches behind
// their tabs, and a keyboard that plays through the plug-in's event ring and
// lights the notes the instrument holds. It writes values into the plug-in,
// reports each edit to the host, and learns of changes made elsewhere by
// polling the plug-in's revision and held notes every 33 ms.
#pragma once

#include "ParamFollow.h"
#include "Qm1Controls.h"
#include "Qm1Frame.h"
#include "Qm1Room.h"

#include <QList>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace zdpui {
class KeybedView;
}

namespace qm1 {

class QM1Plugin;

namespace room {
class ProgramList;
}

class QM1Editor : public QWidget {
    Q_OBJECT
public:
    struct Item {
        uint32_t id;
        const char* label;
        bool large;
    };
    struct Group {
        const char* title;
        std::vector<Item> items;
    };

    QM1Editor(QM1Plugin* plugin, QWidget* parent);

    QSize sizeHint() const override { return {1040, 600}; }

    QWidget* buildPage(const std::vector<Group>& groups);
    QWidget* makeControl(const Item& item, QWidget* parent);
    void refreshFromPlugin();
    void updateFace();
    // Words why `row` did not load (a QM1Plugin::LoadStatus) in the top bar.
    void reportLoadFailure(int row, int status);
    void pushParam(uint32_t id, float value);
    void showCredits();
    void select(int row);
    void step(int direction);
    void reloadVoicing();
    void tick();
    // Forgets the plug-in and stops both timers: the plug-in is going away.
    void detach();

    QM1Plugin* plugin;
    room::ProgramList* programList = nullptr;
    room::TopBar* topBar = nullptr;
    room::PhotoView* photoView = nullptr;
    room::PageTabs* pageTabs = nullptr;
    QStackedWidget* pages = nullptr;
    QStackedWidget* playPages = nullptr;
    zdpui::KeybedView* keybed = nullptr;
    QList<room::Choice*> choices;
    QList<room::Knob*> knobs;
    std::vector<bool> missing;
    int shownFace = -1;
    QTimer* voicingTimer = nullptr;
    QTimer* uiTimer = nullptr;
    uint32_t seenRevision = 0;
    zdpui::ParamFollow follow;
    uint64_t seenHeld[2] = {0, 0};

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Five records: what each family picture shows, by whom, from where.
struct PhotoCredit {
    const char* subject;
    const char* by;
    const char* source;
};
extern const PhotoCredit kPhotoCredits[5];

struct AdditionalCredit {
    char library[80];
    char author[80];
    char licence[48];
    char url[160];
    char note[96];
};
extern const AdditionalCredit additionalCredits[2];

} // namespace qm1
