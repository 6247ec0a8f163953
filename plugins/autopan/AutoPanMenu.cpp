// The menu under the logo: presets (the one the values match checked), pan
// law, Start, Spin, Smooth, Output and Invert. The host may delete the editor while the menu's own event loop
// runs, so the menu has no parent, the editor is guarded, and the choice is
// acted on only after exec() returns into a live, attached editor.
#include "AutoPanEditor.h"
#include "AutoPanPlugin.h"
#include "AutoPanPresets.h"

#include <QMenu>
#include <QPointer>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace zdap {

namespace {

// What an entry does: apply a preset, or push a value to an id.
struct Choice {
    enum Kind { kPreset, kValue, kInvertToggle } kind;
    int preset = -1;
    uint32_t id = 0;
    float value = 0.0f;
};

QAction* addChoice(QMenu* menu, const QString& text, std::vector<Choice>& choices, Choice c)
{
    QAction* a = menu->addAction(text);
    a->setData(int(choices.size()));
    choices.push_back(c);
    return a;
}

} // namespace

void AutoPanEditor::openMenu(const QPoint& globalPos)
{
    if (!plugin_)
        return;
    QMenu menu;
    std::vector<Choice> choices;

    // The preset the values match is checked; none matching reads "Custom".
    QMenu* presets = menu.addMenu(QStringLiteral("Presets"));
    const int matching = plugin_->matchingPreset();
    for (int i = 0; i < kPresetCount; ++i) {
        QAction* a =
            addChoice(presets, QString::fromLatin1(presetTable()[size_t(i)].name), choices, {Choice::kPreset, i});
        a->setCheckable(true);
        a->setChecked(i == matching);
    }
    if (matching < 0) {
        presets->addSeparator();
        QAction* custom = presets->addAction(QStringLiteral("Custom"));
        custom->setCheckable(true);
        custom->setChecked(true);
        custom->setEnabled(false);
    }
    menu.addSeparator();

    QMenu* laws = menu.addMenu(QStringLiteral("Pan law"));
    const char* const lawNames[] = {"Automatic", "Linear (tremolo)", "Constant power", "Stereo pan (crossfeed)"};
    for (int i = 0; i < 4; ++i) {
        QAction* a =
            addChoice(laws, QString::fromLatin1(lawNames[i]), choices, {Choice::kValue, -1, kPanLaw, float(i)});
        a->setCheckable(true);
        a->setChecked(int(value(kPanLaw)) == i);
    }

    const auto valueMenu = [&](const char* title, uint32_t id, std::initializer_list<float> items,
                               const QString& suffix) {
        QMenu* sub = menu.addMenu(QString::fromLatin1(title));
        for (float v : items) {
            QAction* a =
                addChoice(sub, QString::number(double(v), 'g', 6) + suffix, choices, {Choice::kValue, -1, id, v});
            a->setCheckable(true);
            a->setChecked(std::fabs(value(id) - v) <= 0.001f);
        }
    };
    valueMenu("Start", kStart, {0, 45, 90, 180, 270}, QString(QChar(0x00B0)));
    valueMenu("Spin", kSpin, {0, 5, 10, 25, 50}, QStringLiteral("%"));
    valueMenu("Smooth", kSmooth, {0, 1, 3, 10, 30}, QStringLiteral(" ms"));
    valueMenu("Output", kOutput, {-6, -3, 0, 3, 6}, QStringLiteral(" dB"));

    QAction* invert = addChoice(&menu, QStringLiteral("Invert the wave"), choices, {Choice::kInvertToggle});
    invert->setCheckable(true);
    invert->setChecked(value(kInvert) > 0.5f);

    const QPointer<AutoPanEditor> self(this);
    QAction* chosen = menu.exec(globalPos);
    if (!self || !plugin_ || !chosen)
        return;
    bool ok = false;
    const int index = chosen->data().toInt(&ok);
    if (!ok || index < 0 || index >= int(choices.size()))
        return;
    const Choice& c = choices[size_t(index)];
    switch (c.kind) {
    case Choice::kPreset:
        plugin_->applyPreset(c.preset);
        refreshFromPlugin();
        break;
    case Choice::kValue:
        pushParam(c.id, c.value);
        break;
    case Choice::kInvertToggle:
        pushParam(kInvert, chosen->isChecked() ? 1.0f : 0.0f);
        break;
    }
}

} // namespace zdap
