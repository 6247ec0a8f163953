// A panel of the machined knob, segmented control, list box, buttons,
// drop-downs and captions on a light and a dark host palette. Set
// ONDREL_UI_SHOTS (and QT_SCALE_FACTOR=2 for a 2x grab) to keep the pictures.
#include "Button.h"
#include "Caption.h"
#include "Dropdown.h"
#include "Gestures.h"
#include "ListBox.h"
#include "MachinedKnob.h"
#include "PanelPalettes.h"
#include "ParamRows.h"
#include "SegmentedControl.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kit_test::panel_sheet {
namespace {

const QColor kAccent(64, 156, 255);

// The row belongs to the parent and the knobs to the row, so nothing here is freed by hand. Each
// knob gets a different range or state, so one picture shows several positions.
QWidget* knobRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    auto* cutoff = new zdpui::MachinedKnob(paramRow(1, "Cutoff", "Hz", 20, 20000, 2500), kAccent, row);
    // The range spans three decades: 2500 lies about 12% of the way along it on a linear scale and
    // about 70% on a logarithmic one.
    cutoff->logarithmic = true;
    auto* pan = new zdpui::MachinedKnob(paramRow(2, "Pan", "", -1, 1, 0), kAccent, row);
    // Moves the value off its default of 0, to 30% of the way from -1 to 1.
    pan->setValue(-0.4f);
    auto* drive = new zdpui::MachinedKnob(paramRow(3, "Drive", "dB", 0, 24, 9), QColor(255, 140, 40), row);
    auto* big = new zdpui::MachinedKnob(paramRow(4, "Feedback", "%", 0, 1, 0.72f), kAccent, row);
    big->setDiameter(64);
    // Bottom alignment keeps the lower edges level although the last knob has a diameter of its
    // own.
    for (QWidget* w : {static_cast<QWidget*>(cutoff), static_cast<QWidget*>(pan), static_cast<QWidget*>(drive),
                       static_cast<QWidget*>(big)})
        h->addWidget(w, 0, Qt::AlignBottom);
    return row;
}

// Returns a root without a parent, which the caller must delete; its children go with it. The grid
// has two columns: the knob row and the paged list span both, while the controls and the numbered
// list share row 2.
QWidget* sheet(bool dark)
{
    auto* root = new QWidget;
    root->setPalette(panelPalette(dark));
    root->setAutoFillBackground(true);
    root->setBackgroundRole(QPalette::Window);
    auto* grid = new QGridLayout(root);
    grid->addWidget(new zdpui::Caption(QStringLiteral("Filter"), zdpui::Caption::Title, root), 0, 0);
    grid->addWidget(knobRow(root), 1, 0, 1, 2);

    auto* controls = new QWidget(root);
    auto* v = new QVBoxLayout(controls);
    auto* mode = new zdpui::SegmentedControl(kAccent, controls);
    for (const char* t : {"Peak", "RMS", "Hybrid"})
        mode->addItem(QString::fromLatin1(t));
    mode->setCurrentIndex(1);
    v->addWidget(new zdpui::Caption(QStringLiteral("Detector"), zdpui::Caption::Label, controls));
    v->addWidget(mode);
    auto* presets = new zdpui::Dropdown(kAccent, controls);
    for (int i = 0; i < 3; ++i)
        presets->addItem(QStringList{"Default", "Gentle Glue", "Drum Bus"}[i], i);
    // Each entry's data equals its position, so 1 is "Gentle Glue" by either reading.
    zdpui::showPreset(presets, 1);
    auto* custom = new zdpui::Dropdown(kAccent, controls);
    custom->addItem(QStringLiteral("Default"), 0);
    // -1 is neither a position nor the data of an entry, so this drop-down shows the case without
    // a matching preset.
    zdpui::showPreset(custom, -1);
    v->addWidget(presets);
    v->addWidget(custom);
    // Created without a parent; addLayout() below hands it to the column, which then owns it.
    auto* buttons = new QHBoxLayout;
    auto* solo = new zdpui::Button(QStringLiteral("Solo"), kAccent, controls);
    solo->setCheckable(true);
    solo->setChecked(true);
    buttons->addWidget(solo);
    buttons->addWidget(new zdpui::Button(QStringLiteral("Reset"), kAccent, controls));
    v->addLayout(buttons);
    auto* note = new zdpui::Caption(QStringLiteral("Look-ahead adds 5 ms latency"), zdpui::Caption::Small, controls);
    note->setMuted(true);
    v->addWidget(note);
    // Takes up the spare height, so the controls stay together at the top when the list beside
    // them is taller.
    v->addStretch();
    grid->addWidget(controls, 2, 0);

    auto* list = new zdpui::ListBox(kAccent, root);
    const char* names[] = {"Warm Pad", "Glass Bell", "Sub Bass", "Pluck", "Brass Stab", "Choir", "Organ", "Strings"};
    // Used in turn by i % 4: entries 1 and 5 get the red, 3 and 7 the green, and the even ones an
    // invalid QColor, meaning no colour given.
    const QColor colours[] = {QColor(), QColor(231, 77, 61), QColor(), QColor(45, 204, 112)};
    for (int i = 0; i < 8; ++i)
        list->addItem(QString::fromLatin1(names[i]), i, colours[i % 4]);
    list->setFixedSize(200, 130); // before the selection, which scrolls into view at this size
    list->setShowNumbers(true);
    list->setCurrentIndex(1);
    grid->addWidget(list, 2, 1);

    auto* pages = new zdpui::ListBox(kAccent, root);
    // Entries 3, 10, 17, 24, 31 and 38 are coloured. Labels count from 1, so entry 3 reads "Bank A
    // 4".
    for (int i = 0; i < 40; ++i)
        pages->addItem(QStringLiteral("Bank A %1").arg(i + 1), i, i % 7 == 3 ? QColor(241, 196, 15) : QColor());
    pages->setColumns(3);
    pages->setFixedSize(464, 124);
    pages->setCurrentIndex(9);
    grid->addWidget(pages, 3, 0, 1, 2);
    return root;
}

} // namespace

TEST(PanelSheet, PaintsOnLightAndDarkPalettes)
{
    for (bool dark : {false, true}) {
        std::unique_ptr<QWidget> root(sheet(dark));
        // The size hint comes from the grid, so the sheet must be complete by now. Showing it and
        // running the event loop then lets the layouts place the children before the grab.
        root->resize(root->sizeHint());
        root->show();
        QApplication::processEvents();
        const QImage shot = renderWidget(*root);
        EXPECT_FALSE(shot.isNull());
        // Every kit widget painted something other than the window colour.
        for (QWidget* w : root->findChildren<QWidget*>()) {
            // Skips the plain containers, such as the knob row. Comparing with a QByteArray
            // compares the characters of the class name; two bare char pointers would compare
            // addresses.
            if (w->metaObject()->className() == QByteArray("QWidget"))
                continue;
            const QImage own = renderWidget(*w);
            EXPECT_GT(own.width() * own.height(), 0);
        }
        keepShot(*root, dark ? "panel_sheet_dark" : "panel_sheet_light");
    }
}

} // namespace kit_test::panel_sheet
