/*
 * Builds the editor window and keeps it in step with the plug-in. An edit goes from a control's
 * onChange through pushParam() to the plug-in, to other controls of the same parameter and to the
 * host. The other way, a frame timer runs tick(), which calls refreshFromPlugin() when the
 * revision or a parameter has changed; that writes straight into the controls, so nothing echoes
 * back. Programs load through select(), and failures show in the top bar. detach() has to run
 * before the plug-in goes away.
 */
#include "Qm1Editor.h"

#include "FramePacing.h"
#include "KeybedView.h"
#include "ParamBinding.h"
#include "ProgramList.h"
#include "Qm1Plugin.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstring>

namespace qm1 {

using room::Face;

const PhotoCredit kPhotoCredits[5] = {
    {"A grand piano on a dim stage", "Ondrel", "an illustration drawn for this instrument"},
    {"An upright piano", "Ondrel", "an illustration drawn for this instrument"},
    {"An electric piano", "Ondrel", "an illustration drawn for this instrument"},
    {"A drawbar organ", "Ondrel", "an illustration drawn for this instrument"},
    {"A clavinet and mallet bars", "Ondrel", "an illustration drawn for this instrument"},
};

const AdditionalCredit additionalCredits[2] = {
    {"Clavora effect chain", "Ondrel", "", "", "tone, chorus, tremolo and delay"},
    {"Ondrel SFZ engine", "Ondrel", "", "", "the voices every program plays on"},
};

namespace {

using Group = QM1Editor::Group;

// Page layouts: groups of a title and its items, each a parameter, a caption and whether the knob
// is large, which has no effect on the three switches. An empty title paints neither text nor
// hairline. A parameter may stand on several pages, as Tone does.
const std::vector<Group> kPianoPlay = {{"",
                                        {{kDynamics, "Dynamics", true},
                                         {kTone, "Tone", false},
                                         {kRelease, "Release", false},
                                         {kSympathetic, "Sympathetic", false},
                                         {kAmbience, "Ambience", false},
                                         {kOutput, "Output", false}}}};
const std::vector<Group> kElectricPlay = {
    {"", {{kDynamics, "Dynamics", true}, {kBark, "Bark", false}, {kTone, "Tone", false}}},
    {"Tremolo", {{kTremRate, "Speed", false}, {kTremDepth, "Depth", false}}},
    {"", {{kChorusMix, "Chorus", false}, {kAmbience, "Ambience", false}}}};
const std::vector<Group> kOrganPlay = {
    {"", {{kRotor, "Rotor", false}, {kDrive, "Drive", false}, {kTone, "Tone", false}}},
    {"",
     {{kAttack, "Attack", false},
      {kRelease, "Release", false},
      {kAmbience, "Ambience", false},
      {kOutput, "Output", false}}}};
const std::vector<Group> kKeysPlay = {
    {"", {{kDynamics, "Dynamics", true}, {kBark, "Bark", false}, {kTone, "Tone", false}}},
    {"",
     {{kCutoff, "Cutoff", false},
      {kResonance, "Resonance", false},
      {kChorusMix, "Chorus", false},
      {kAmbience, "Ambience", false}}}};
const std::vector<Group> kFilterPage = {
    {"Filter", {{kCutoff, "Cutoff", true}, {kResonance, "Resonance", false}, {kBark, "Bark", false}}},
    {"Filter envelope",
     {{kEgDepth, "Amount", false},
      {kEgAttack, "Attack", false},
      {kEgDecay, "Decay", false},
      {kEgSustain, "Sustain", false},
      {kEgRelease, "Release", false}}}};
const std::vector<Group> kEnvelopePage = {{"Volume envelope",
                                           {{kAttack, "Attack", false},
                                            {kDecay, "Decay", false},
                                            {kSustain, "Sustain", false},
                                            {kRelease, "Release", false}}},
                                          {"Touch", {{kDynamics, "Dynamics", false}, {kPolyphony, "Voices", false}}}};
const std::vector<Group> kEffectsPage = {
    {"Chorus", {{kChorusRate, "Speed", false}, {kChorusDepth, "Depth", false}, {kChorusMix, "Mix", false}}},
    {"Tremolo", {{kTremRate, "Speed", false}, {kTremDepth, "Depth", false}, {kTremMode, "Moves", false}}},
    {"Colour", {{kDrive, "Drive", false}, {kTone, "Tone", false}}}};
const std::vector<Group> kSpacePage = {{"Room", {{kAmbience, "Ambience", false}, {kSympathetic, "Sympathetic", false}}},
                                       {"Delay",
                                        {{kTime, "Time", false},
                                         {kFeedback, "Feedback", false},
                                         {kDelayMix, "Mix", false},
                                         {kPingPong, "Repeats", false}}},
                                       {"", {{kOutput, "Output", false}}}};

// Bounded by the field's width, since a text that fills the field has no closing zero.
QString fromField(const char* field, size_t width)
{
    return QString::fromUtf8(field, qsizetype(strnlen(field, width)));
}

bool isUprightPath(const PresetRecord& row)
{
    return familyOf(row) == kUpright;
}

// A page: its groups' titles over hairlines, painted behind the controls.
class PageWidget : public QWidget {
public:
    explicit PageWidget(QWidget* parent) : QWidget(parent) {}
    // The controls are children of the page and so live as long as it does. Painting relies on
    // their order, left to right, to find the group's two ends.
    struct Painted {
        QString title;
        QList<QWidget*> controls;
    };
    QList<Painted> groups;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Weight(500));
        p.setFont(f);
        const QFontMetrics fm(f);
        for (const Painted& g : groups) {
            if (g.title.isEmpty() || g.controls.isEmpty())
                continue;
            const int x0 = g.controls.front()->geometry().left();
            const int x1 = g.controls.back()->geometry().right() + 1;
            const int w = fm.horizontalAdvance(g.title);
            p.setPen(room::kMuted);
            p.drawText(QRect(x0 + 6, 0, w + 1, 13), Qt::AlignLeft | Qt::AlignVCenter, g.title);
            // The hairline runs from 14 pixels after the title to 7 before the last control's
            // edge. A 30 pixel title over three knobs starting at x = 4 has its edge at 232, so
            // the line starts at 48 and is 225 - 48 = 177 wide.
            if (x1 - 7 - (x0 + w + 14) >= 1)
                p.fillRect(QRect(x0 + w + 14, 7, x1 - 7 - (x0 + w + 14), 1), room::kLine);
        }
    }
};

QLabel* makeLabel(const QString& text, int pixelSize, bool heading, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text keeps Qt from reading a credit that holds angle brackets as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setForegroundRole(heading ? QPalette::BrightText : QPalette::WindowText);
    return label;
}

} // namespace

// The order matters: the pages fill knobs and choices, the scan fills missing, refreshFromPlugin()
// then works on all of these, and the timer starts last because its ticks expect a finished
// editor. With a null plug-in the controls stay as built.
QM1Editor::QM1Editor(QM1Plugin* p, QWidget* parent) : QWidget(parent), plugin(p)
{
    setObjectName(QStringLiteral("QM1EditorRoot"));
    setAutoFillBackground(false);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    programList = new room::ProgramList(this);
    programList->onSelect = [this](int row) { select(row); };
    root->addWidget(programList, 0);

    auto* column = new QWidget(this);
    auto* right = new QVBoxLayout(column);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    topBar = new room::TopBar(column);
    topBar->onPrev = [this] { step(-1); };
    topBar->onNext = [this] { step(+1); };
    topBar->onCredits = [this] { showCredits(); };
    right->addWidget(topBar);
    photoView = new room::PhotoView(column);
    right->addWidget(photoView, 1);

    auto* strip = new QWidget(column);
    strip->setFixedHeight(118);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(16, 0, 16, 0);
    stripLayout->setSpacing(0);
    // The tab's index goes straight to pages, so these titles must keep the order in which the
    // pages are added below: the play stack first, then the four fixed pages.
    pageTabs = new room::PageTabs({QStringLiteral("Play"), QStringLiteral("Filter"), QStringLiteral("Envelope"),
                                   QStringLiteral("Effects"), QStringLiteral("Space")},
                                  strip);
    pages = new QStackedWidget(strip);
    pageTabs->onPage = [this](int i) { pages->setCurrentIndex(i); };
    stripLayout->addWidget(pageTabs);
    stripLayout->addWidget(pages, 1);
    right->addWidget(strip);

    // The first page is itself a stack with one play layout per family, in the order of the enum,
    // because updateFace() uses the family as the index. Grand and upright share a layout but need
    // a page each, so kPianoPlay is built twice.
    playPages = new QStackedWidget(pages);
    for (const auto* groups : {&kPianoPlay, &kPianoPlay, &kElectricPlay, &kOrganPlay, &kKeysPlay})
        playPages->addWidget(buildPage(*groups));
    pages->addWidget(playPages);
    for (const auto* groups : {&kFilterPage, &kEnvelopePage, &kEffectsPage, &kSpacePage})
        pages->addWidget(buildPage(*groups));

    auto* keyArea = new QWidget(column);
    auto* keyLayout = new QVBoxLayout(keyArea);
    keyLayout->setContentsMargins(14, 0, 14, 12);
    keybed = new zdpui::KeybedView(room::kAccent, keyArea);
    keybed->setFixedHeight(82);
    // The plug-in is tested at the time of the call, since detach() may have run after this was
    // set up.
    keybed->onNoteOn = [this](int note, float velocity) {
        if (plugin != nullptr && note >= 0 && note <= 127)
            plugin->postUiEvent(QM1Plugin::kUiNoteOn, note, velocity);
    };
    keybed->onNoteOff = [this](int note) {
        if (plugin != nullptr && note >= 0 && note <= 127)
            plugin->postUiEvent(QM1Plugin::kUiNoteOff, note, 0.0f);
    };
    keyLayout->addWidget(keybed);
    right->addWidget(keyArea);
    root->addWidget(column, 1);

    // A program counts as missing when its SFZ path does not resolve; the resolved path itself is
    // not used. The list's marks, step() and the failure text go by this one scan.
    missing.assign(kPresetCount, false);
    char path[QM1Plugin::kPathCapacity];
    for (int row = 0; row < kPresetCount; ++row)
        missing[size_t(row)] = !QM1Plugin::resolveInstrument(presetBank[row].sfzPath, path, int(sizeof path));
    programList->setBank(missing);

    refreshFromPlugin();
    if (plugin != nullptr)
        seenRevision = plugin->revision.load();
    uiTimer = zdpui::startFrameTimer(this, [this] { tick(); });
}

// Lays the groups out in one row. The top margin of 16 leaves room for the titles the page paints,
// and the stretch at the end takes the spare width so the controls stay packed to the left.
QWidget* QM1Editor::buildPage(const std::vector<Group>& groups)
{
    auto* page = new PageWidget(this);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(4, 16, 4, 0);
    layout->setSpacing(0);
    bool first = true;
    for (const Group& g : groups) {
        if (!first)
            layout->addSpacing(18);
        first = false;
        PageWidget::Painted painted{QString::fromUtf8(g.title), {}};
        for (const Item& item : g.items) {
            QWidget* control = makeControl(item, page);
            layout->addWidget(control, 0, Qt::AlignTop);
            painted.controls.push_back(control);
        }
        page->groups.push_back(painted);
    }
    layout->addStretch(1);
    return page;
}

// Enters each control in knobs or choices, the lists through which pushParam() and
// refreshFromPlugin() reach it; one left out would not follow the plug-in. The id indexes
// paramTable, so it must be below kParamCount.
QWidget* QM1Editor::makeControl(const Item& item, QWidget* parent)
{
    const QString label = QString::fromUtf8(item.label);
    if (item.id == kTremMode || item.id == kRotor || item.id == kPingPong) {
        // The position in the list is the parameter's value: Rotor sends 0 for Stop, 1 for Slow
        // and 2 for Fast, so reordering the names would change what they set.
        QList<QString> options;
        if (item.id == kTremMode)
            options = {QStringLiteral("Volume"), QStringLiteral("Pan")};
        else if (item.id == kRotor)
            options = {QStringLiteral("Stop"), QStringLiteral("Slow"), QStringLiteral("Fast")};
        else
            options = {QStringLiteral("Stereo"), QStringLiteral("Ping-pong")};
        auto* choice = new room::Choice(item.id, label, options, parent);
        choice->onChange = [this](uint32_t id, float v) { pushParam(id, v); };
        choices.push_back(choice);
        return choice;
    }
    auto* knob = new room::Knob(paramTable[item.id], label, item.large, parent);
    knob->onChange = [this](uint32_t id, float v) { pushParam(id, v); };
    knobs.push_back(knob);
    return knob;
}

void QM1Editor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    p.fillRect(rect(), room::kBg);
}

// On success the refresh moves title, controls, list and picture together. On failure the top bar
// alone changes, so the list still marks the program it marked before.
void QM1Editor::select(int row)
{
    if (row < 0 || plugin == nullptr)
        return;
    if (plugin->selectPreset(row))
        refreshFromPlugin();
    else
        reportLoadFailure(row, plugin->loadStatus.load());
}

// Goes to the nearest installed program in the given direction, wrapping at the ends, and gives up
// after one full round when none is installed. Adding kPresetCount keeps the remainder from going
// negative: back from 0 gives (0 - 1 + 44) % 44 = 43, and forward from 43 gives 88 % 44 = 0.
void QM1Editor::step(int direction)
{
    if (plugin == nullptr)
        return;
    int row = plugin->currentRow.load();
    for (int k = 0; k < kPresetCount; ++k) {
        row = ((row >= 1 ? row : 0) + direction + kPresetCount) % kPresetCount;
        if (!missing[size_t(row)]) {
            select(row);
            return;
        }
    }
}

void QM1Editor::pushParam(uint32_t id, float value)
{
    if (plugin == nullptr)
        return;
    // Stored before the host is told, so a host that reads the parameter back in that call finds
    // the new value.
    if (id < uint32_t(kParamCount))
        plugin->storeParam(id, value);
    // Other controls of the same parameter are written directly, not through onChange, which would
    // bring the edit back here. The edited one already holds the value and is skipped.
    for (room::Knob* k : knobs)
        if (k->info.id == id && k->value != value) {
            k->value = value;
            k->update();
        }
    for (room::Choice* c : choices)
        if (c->paramId == id && c->selected != int(value + 0.5f)) {
            c->selected = int(value + 0.5f);
            c->update();
        }
    if (plugin->host != nullptr)
        plugin->host->parameterChanged(id, value);
    // These four take effect through reloadVoicing(), which reloads the instrument. Each edit
    // restarts the 220 ms single-shot timer, so a steady drag causes one reload when it pauses and
    // not one at each step.
    if (id == kBark || id == kSympathetic || id == kAmbience || id == kEgDepth) {
        if (voicingTimer == nullptr) {
            voicingTimer = new QTimer(this);
            voicingTimer->setSingleShot(true);
            voicingTimer->setInterval(220);
            QObject::connect(voicingTimer, &QTimer::timeout, this, [this] { reloadVoicing(); });
        }
        voicingTimer->start();
    }
}

// Scales the four stored values to the ranges setVoicing() is given, so Bark at 0.5 becomes 3600,
// and sets them before the reload. After a reload that succeeds, a bend other than zero is sent
// again.
void QM1Editor::reloadVoicing()
{
    if (plugin == nullptr)
        return;
    plugin->engine.setVoicing({plugin->param(kBark) * 7200.0f, plugin->param(kSympathetic) * 100.0f,
                               plugin->param(kAmbience) * 100.0f, plugin->param(kEgDepth) * 4800.0f});
    if (plugin->engine.reloadCurrent() && plugin->bendSemitones.load() != 0.0f)
        plugin->postUiEvent(QM1Plugin::kUiResendBend, 0, 0.0f);
}

void QM1Editor::tick()
{
    // A hidden editor leaves the last seen notes and revision as they were, so the first tick
    // after it is shown catches up.
    if (plugin == nullptr || !isVisible())
        return;
    // Two words of 64 bits cover the 128 notes; the keyboard is updated when either differs.
    const uint64_t held[2] = {plugin->heldNotes[0].load(), plugin->heldNotes[1].load()};
    if (held[0] != seenHeld[0] || held[1] != seenHeld[1]) {
        seenHeld[0] = held[0];
        seenHeld[1] = held[1];
        keybed->setLitNotes(held[0], held[1]);
    }
    // A program change moves the revision; host automation moves values.
    const uint32_t revision = plugin->revision.load();
    // Called on its own, not inside the condition below, where a changed revision would skip it.
    const bool moved = follow.moved(kParamCount, [this](uint32_t id) { return plugin->param(id); });
    if (revision != seenRevision || moved) {
        seenRevision = revision;
        refreshFromPlugin();
    }
}

void QM1Editor::refreshFromPlugin()
{
    if (plugin == nullptr)
        return;
    for (room::Knob* k : knobs) {
        const float v = k->info.id < uint32_t(kParamCount) ? plugin->param(k->info.id) : 0.0f;
        // A value the user is dragging stays theirs.
        if (k->value != v && !k->dragging) {
            k->value = v;
            k->update();
        }
    }
    for (room::Choice* c : choices) {
        // Adding 0.5 before the cut rounds to the nearest index: 0.9999 becomes 1, not 0.
        const int v = int(plugin->param(c->paramId) + 0.5f);
        if (c->selected != v) {
            c->selected = v;
            c->update();
        }
    }
    const int row = plugin->currentRow.load();
    if (row < 0 || row >= kPresetCount) {
        topBar->title = QStringLiteral("No program loaded");
        topBar->subtitle = QStringLiteral("Pick one from the list");
    } else {
        const PresetRecord& r = presetBank[row];
        topBar->title = fromField(r.name, sizeof r.name);
        switch (r.category) {
        case 1:
            topBar->subtitle = QStringLiteral("Electric piano");
            break;
        case 2:
            topBar->subtitle = QStringLiteral("Organ");
            break;
        case 3:
            topBar->subtitle = QStringLiteral("Clav and mallets");
            break;
        default:
            // Category 0 covers both kinds of acoustic piano, so the family rule decides the
            // wording.
            topBar->subtitle = isUprightPath(r) ? QStringLiteral("Upright piano") : QStringLiteral("Grand piano");
        }
    }
    // A failure kept from a restore replaces the title set above. Otherwise the bar drops the
    // alert and tooltip that an earlier failure may have left.
    if (plugin->restoreFailure != QM1Plugin::kLoaded) {
        reportLoadFailure(row, plugin->restoreFailure);
    } else {
        topBar->alert = false;
        topBar->setToolTip(QString());
        topBar->update();
    }
    programList->setCurrent(row);
    updateFace();
}

// One number picks the picture, the play page and the keyboard range, so Face must keep the order
// of Family. Without a valid program it is the grand. An unchanged face returns early, so stepping
// within a family leaves all three alone.
void QM1Editor::updateFace()
{
    int face = int(Face::Grand);
    if (plugin != nullptr) {
        const int row = plugin->currentRow.load();
        if (row >= 0 && row < kPresetCount)
            face = familyOf(presetBank[row]);
    }
    if (face == shownFace)
        return;
    shownFace = face;
    photoView->setFace(Face(face));
    playPages->setCurrentIndex(face);
    // First note and number of keys. Organs and the clav family get 36 to 96, acoustic pianos 21
    // to 108 and electric pianos 28 to 100; the last note is low + count - 1.
    int low = 36, count = 61;
    if (face == int(Face::Grand) || face == int(Face::Upright))
        low = 21, count = 88;
    else if (face == int(Face::Electric))
        low = 28, count = 73;
    if (keybed->lowNote != low || keybed->keyCount != count) {
        keybed->lowNote = low;
        keybed->keyCount = count;
        keybed->update();
    }
}

// The row may lie outside the table, as when a restore failed and no program is current; the title
// is then a question mark. The alert stays until a refresh finds no failure.
void QM1Editor::reportLoadFailure(int row, int status)
{
    const bool inTable = row >= 0 && row < kPresetCount;
    topBar->title = inTable ? fromField(presetBank[row].name, sizeof presetBank[row].name) : QStringLiteral("?");
    if (status == QM1Plugin::kNotLoadable) {
        const QString why = plugin != nullptr ? QString::fromStdString(plugin->refusal) : QString();
        topBar->subtitle = why.isEmpty() ? QStringLiteral("was found but could not be loaded")
                                         : QStringLiteral("could not be loaded: ") + why;
    } else if (status == QM1Plugin::kNotFound) {
        // The pack is named for programs the scan found missing, except those whose path contains
        // AcousticPiano/Upright/.
        const bool pack = inTable && missing[size_t(row)] &&
                          std::strstr(presetBank[row].sfzPath, "AcousticPiano/Upright/") == nullptr;
        topBar->subtitle = pack ? QStringLiteral("is in the free piano pack, which is not installed")
                                : QStringLiteral("could not be loaded: its samples are not installed");
    } else {
        topBar->subtitle = QStringLiteral("could not be loaded");
    }
    topBar->alert = true;
    // The bar may have to cut a long reason short; the pointer reads it whole.
    topBar->setToolTip(topBar->title + QStringLiteral(" ") + topBar->subtitle);
    topBar->update();
}

// The dialog does not block the editor and frees itself when closed; as a child of the editor it
// also goes when the editor does.
void QM1Editor::showCredits()
{
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Clavora - Credits"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->resize(560, 460);
    auto* outer = new QVBoxLayout(dialog);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* list = new QVBoxLayout(content);
    list->setSpacing(10);
    list->addWidget(makeLabel(QStringLiteral("Clavora plays sample content from the libraries below. Licences are "
                                             "reproduced as their authors require."),
                              11, false, content));
    QList<QString> listed;
    // Programs can share a library, so each library name is listed once, with the author, licence
    // and link of the first row that carries it.
    auto addLibrary = [&](const QString& library, const QString& author, const QString& licence, const QString& url) {
        if (listed.contains(library))
            return;
        listed.push_back(library);
        list->addWidget(makeLabel(library, 13, true, content));
        list->addWidget(makeLabel(QStringLiteral("%1  -  %2").arg(author, licence), 11, false, content));
        list->addWidget(makeLabel(url, 10, false, content));
    };
    for (const PresetRecord& r : presetBank)
        addLibrary(fromField(r.library, sizeof r.library), fromField(r.author, sizeof r.author),
                   fromField(r.licence, sizeof r.licence), fromField(r.url, sizeof r.url));
    for (const AdditionalCredit& c : additionalCredits)
        addLibrary(fromField(c.library, sizeof c.library), fromField(c.author, sizeof c.author),
                   fromField(c.licence, sizeof c.licence), fromField(c.url, sizeof c.url));
    list->addWidget(makeLabel(QStringLiteral("Photographs"), 13, true, content));
    for (const PhotoCredit& c : kPhotoCredits)
        list->addWidget(
            makeLabel(QStringLiteral("%1 by %2, %3")
                          .arg(QString::fromUtf8(c.subject), QString::fromUtf8(c.by), QString::fromUtf8(c.source)),
                      11, false, content));
    list->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    dialog->show();
}

// Cuts the editor off from the plug-in; the methods that use the pointer test it for null and
// return or do without. voicingTimer is null until an edit has needed it. A reload still waiting
// is dropped, but the edited values are already stored in the plug-in.
void QM1Editor::detach()
{
    uiTimer->stop();
    if (voicingTimer != nullptr)
        voicingTimer->stop();
    plugin = nullptr;
}

} // namespace qm1
