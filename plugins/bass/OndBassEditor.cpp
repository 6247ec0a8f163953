/*
 * Builds the editor's controls and keeps them, the plugin and the host in step. Edits from the
 * knobs, the preset list and the note picture end in pushParam, which stores the value in the
 * plugin, tells the host and refreshes the picture. The other way, a timer compares the plugin's
 * values with the copies in shown_ and moves the knobs that differ. Setting a knob from code makes
 * no callback, so the two directions do not feed each other.
 */
#include "OndBassEditor.h"

#include "BassPresets.h"
#include "BassSkin.h"
#include "FramePacing.h"
#include "Logo.h"
#include "MetalWidgets.h"
#include "NoteView.h"
#include "OndBassPlugin.h"
#include "ParamBinding.h"
#include "ValueFormat.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ondbass {

namespace zdp = ondrel::zdp;

namespace {

// The Program knob's own row: it picks a preset and is no host parameter.
constexpr zdp::ZdpParamInfo kProgramRow = {0xFFFFFFFFu, "Program", "", -1.0f, float(kPresetCount - 1), -1.0f, 1};
const QColor kLogoTint{232, 232, 234};

} // namespace

QString pctFmt(float v)
{
    return zdpui::fixedText(v * 100.0f, 0);
}

QString stFmt(float v)
{
    return zdpui::fixedText(v, 0) + QStringLiteral("st");
}

QString msFmt(float v)
{
    // From 1000 ms on the text changes to seconds: 1500 is shown as 1.5 with an s, 999 still in
    // ms.
    if (v >= 1000.0f)
        return zdpui::fixedText(v / 1000.0f, 2) + QStringLiteral("s");
    return zdpui::fixedText(v, 0) + QStringLiteral("ms");
}

QString hzFmt(float v)
{
    if (v >= 1000.0f)
        return zdpui::fixedText(v / 1000.0f, 1) + QStringLiteral("k");
    return zdpui::fixedText(v, 0);
}

QString biFmt(float v)
{
    return zdpui::signedFixedText(v * 100.0f, 0);
}

QString dbFmt(float v)
{
    return zdpui::fixedText(v, 1);
}

OndBassEditor::OndBassEditor(OndBassPlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The order matters: refreshFromPlugin uses list_ and program_ without a null check, and the
    // timer comes last so that its ticks find every control in place.
    buildUi();
    refreshFromPlugin();
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { onTick(); });
    zdpui::applyFrameInterval(timer_, this);
}

OndBassEditor::~OndBassEditor()
{
    if (plugin_)
        plugin_->editorDestroyed(this);
}

// After this the editor may live on without its plugin: pushParam, applyPreset and onTick return
// early on the null pointer, and the destructor no longer calls editorDestroyed.
void OndBassEditor::detachFromPlugin()
{
    plugin_ = nullptr;
    if (timer_)
        timer_->stop();
}

// The knob takes its range from the parameter's row in paramTable and is entered in knobs_ under
// the same id, which is how refreshFromPlugin and followPlugin find it again. The section is its
// parent and deletes it. A null formatter leaves the knob's own text, as for the knobs that get
// labels instead.
MetalKnob* OndBassEditor::addKnob(MetalSection* section, QBoxLayout* row, ParamId id, const char* caption,
                                  QString (*formatter)(float))
{
    auto* k = new MetalKnob(paramTable()[id], section);
    zdpui::tagAutomatable(k, paramTable()[id]);
    k->setCaption(QString::fromUtf8(caption));
    if (formatter)
        k->setFormatter(formatter);
    k->onChange = [this](uint32_t pid, float v) { pushParam(pid, v); };
    row->addWidget(k);
    knobs_[id] = k;
    return k;
}

void OndBassEditor::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(19, 6, 19, 17);
    root->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(2, 0, 2, 0);
    header->setSpacing(14);
    logo_ = new zdpui::Logo(QStringLiteral(":/resources/ondbass-lockup.svg"), this);
    logo_->setTintMode(0, kLogoTint);
    logo_->setLogoHeight(20);
    header->addWidget(logo_);
    header->addStretch();
    program_ = new MetalKnob(kProgramRow, this);
    program_->setCaption(QStringLiteral("Program"));
    program_->setDiameter(30);
    program_->setTicks(12);
    // Init comes first because the knob's range starts at -1, so preset i has the label at
    // position i + 1.
    QStringList names{QStringLiteral("Init")};
    for (int i = 0; i < kPresetCount; ++i)
        names << QString::fromUtf8(presetBank()[i].name);
    program_->setLabels(names);
    program_->onChange = [this](uint32_t, float v) {
        // A drag reports every mouse move; only a new preset is applied.
        const int i = int(std::lround(v));
        // The knob's value is continuous, so 4.4 and 3.6 both mean preset 4. applyPreset records
        // the index in the plugin, and further moves that round to it stop here instead of pushing
        // all parameters again.
        if (plugin_ && i == plugin_->presetIndex())
            return;
        applyPreset(i);
        list_->setSelected(i);
    };
    header->addWidget(program_);
    root->addLayout(header);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    list_ = new PresetList(this);
    list_->setFixedWidth(196);
    // There is no check for an unchanged index here: a callback for the preset already loaded
    // pushes its values again and so undoes later edits.
    list_->onSelect = [this](int i) {
        applyPreset(i);
        program_->setValue(float(i));
    };
    middle->addWidget(list_);
    auto* separator = new QWidget(this);
    separator->setFixedWidth(1);
    separator->setStyleSheet(QStringLiteral("background:#22222A;"));
    middle->addWidget(separator);
    noteView_ = new NoteView(skin::kPhosphor, this);
    noteView_->onEdit = [this](uint32_t id, float v) {
        if (id >= kParamCount)
            return;
        pushParam(id, v);
        // The knob has to be moved here, since pushParam has already updated shown_ and
        // followPlugin will see no difference to act on.
        if (knobs_[id])
            knobs_[id]->setValue(v);
    };
    middle->addWidget(noteView_, 1);
    root->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    // Makes a titled section with two rows of knobs and hands back all three, so that each block
    // below only fills the rows. The first section gets no seam, having no neighbour on its left.
    const auto section = [&](const char* title, bool seam) {
        auto* s = new MetalSection(QString::fromUtf8(title), this);
        s->leftSeam = seam;
        bottom->addWidget(s);
        auto* first = new QHBoxLayout;
        auto* second = new QHBoxLayout;
        first->setSpacing(4);
        second->setSpacing(4);
        s->inner->addLayout(first);
        s->inner->addLayout(second);
        return std::tuple{s, first, second};
    };

    {
        auto [s, r1, r2] = section("Osc", false);
        auto* wave = addKnob(s, r1, kWaveform, "Wave", nullptr);
        wave->setLabels({"Sine", "Tri", "Saw", "Sqr"});
        // One tick for each of the four labels; the other labelled knobs in the sections follow
        // the same rule.
        wave->setTicks(4);
        addKnob(s, r2, kSub, "Sub", pctFmt);
        addKnob(s, r2, kDrift, "Drift", pctFmt);
    }
    {
        auto [s, r1, r2] = section("Pitch", true);
        addKnob(s, r1, kPitchAmount, "Amount", stFmt);
        addKnob(s, r1, kPitchDecay, "Decay", msFmt);
        addKnob(s, r2, kGlide, "Glide", msFmt);
        auto* mode = addKnob(s, r2, kGlideMode, "Mode", nullptr);
        mode->setLabels({"Always", "Legato"});
        mode->setTicks(2);
    }
    {
        auto [s, r1, r2] = section("Filter", true);
        addKnob(s, r1, kCutoff, "Cutoff", hzFmt)->setLogarithmic(true);
        addKnob(s, r1, kResonance, "Reso", pctFmt);
        auto* slope = addKnob(s, r1, kSlope, "Slope", nullptr);
        slope->setLabels({"12dB", "18dB", "24dB"});
        slope->setTicks(3);
        addKnob(s, r2, kFilterEnv, "Env", biFmt)->setBipolar(true);
        addKnob(s, r2, kFilterDecay, "Decay", msFmt);
        addKnob(s, r2, kBody, "Body", pctFmt);
    }
    {
        auto [s, r1, r2] = section("Amp", true);
        addKnob(s, r1, kAttack, "Attack", msFmt);
        addKnob(s, r1, kDecay, "Decay", msFmt);
        addKnob(s, r1, kSustain, "Sustain", pctFmt);
        addKnob(s, r2, kRelease, "Release", msFmt);
        addKnob(s, r2, kAccent, "Accent", pctFmt);
    }
    {
        auto [s, r1, r2] = section("Drive", true);
        addKnob(s, r1, kDrive, "Drive", pctFmt);
        auto* character = addKnob(s, r2, kCharacter, "Char", nullptr);
        character->setLabels({"Tube", "Xfmr", "Diode"});
        character->setTicks(3);
    }
    {
        auto [s, r1, r2] = section("Out", true);
        addKnob(s, r1, kLevel, "Level", dbFmt);
        addKnob(s, r2, kCeiling, "Ceiling", dbFmt);
    }
    root->addLayout(bottom);
}

// Reads everything back from the plugin, whatever was shown before, and renews the copies in
// shown_, shownPreset_ and shownWheel_, so that the next followPlugin starts without differences.
void OndBassEditor::refreshFromPlugin()
{
    if (!plugin_)
        return;
    for (uint32_t id = 0; id < kParamCount; ++id) {
        shown_[id] = plugin_->value(id);
        if (knobs_[id])
            knobs_[id]->setValue(shown_[id]);
    }
    shownPreset_ = plugin_->presetIndex();
    shownWheel_ = plugin_->modWheel();
    list_->setSelected(shownPreset_);
    program_->setValue(float(shownPreset_));
    syncDisplay();
}

void OndBassEditor::syncDisplay()
{
    if (plugin_ && noteView_)
        noteView_->setSource(plugin_->voiceParams(), plugin_->sampleRate());
}

// The host and shown_ get the value that storeValue returns, not the one passed in, so that all
// sides agree on what the plugin holds. Updating shown_ also keeps the next tick from taking the
// edit for a change from outside. The knob itself is not moved; that is left to the caller.
void OndBassEditor::pushParam(uint32_t id, float v)
{
    if (id >= kParamCount || !plugin_)
        return;
    const float stored = plugin_->storeValue(id, v);
    shown_[id] = stored;
    if (zdp::IOndrelHost* host = plugin_->host())
        host->parameterChanged(id, stored);
    syncDisplay();
}

// Index -1 loads each parameter's default. The values go through pushParam one by one so that the
// host hears of each, and the closing refresh moves the knobs, which pushParam leaves alone. The
// picture is marked dirty many times on the way but rendered once, at its next paint.
void OndBassEditor::applyPreset(int i)
{
    if (i < -1 || i >= kPresetCount || !plugin_)
        return;
    for (uint32_t id = 0; id < kParamCount; ++id)
        pushParam(id, i < 0 ? paramTable()[id].defaultValue : presetBank()[i].values[id]);
    plugin_->setPresetIndex(i);
    refreshFromPlugin();
}

// Needs a non-null plugin_, which onTick checks first. The comparison with shown_ can be exact
// because shown_ holds plain copies of the plugin's values.
void OndBassEditor::followPlugin()
{
    bool changed = false;
    for (uint32_t id = 0; id < kParamCount; ++id) {
        const float v = plugin_->value(id);
        // A knob in the user's hand shows the host's value once let go.
        if (v == shown_[id] || (knobs_[id] && knobs_[id]->dragging()))
            continue;
        shown_[id] = v;
        if (knobs_[id])
            knobs_[id]->setValue(v);
        changed = true;
    }
    const int32_t preset = plugin_->presetIndex();
    // A new index alone does not refresh the picture; the parameter values that come with it are
    // caught by the loop above.
    if (preset != shownPreset_) {
        shownPreset_ = preset;
        list_->setSelected(preset);
        program_->setValue(float(preset));
    }
    // The wheel has no knob here, but a move counts as a change so that the picture gets fresh
    // voice parameters.
    const float wheel = plugin_->modWheel();
    if (wheel != shownWheel_) {
        shownWheel_ = wheel;
        changed = true;
    }
    if (changed)
        syncDisplay();
}

void OndBassEditor::onTick()
{
    if (!plugin_)
        return;
    followPlugin();
    const float p = plugin_->outputPeak();
    // Maps -60 to 0 dB onto 0 to 1: a peak of 0.1 is -20 dB, so d is 40 and the level 0.67. Peaks
    // up to 0.00001 take a fixed negative value that clamps to 0, which keeps zero out of the
    // logarithm.
    const float d = p > 1e-5f ? 20.0f * std::log10(p) + 60.0f : -40.0f;
    const float level = std::clamp(d / 60.0f, 0.0f, 1.0f);
    // A step of 0.01 is 0.6 dB. ledLevel_ keeps the last painted level, so a slow drift still adds
    // up to a repaint.
    if (std::abs(level - ledLevel_) < 0.01f)
        return;
    ledLevel_ = level;
    update(ledRect_.adjusted(-4, -4, 4, 4));
}

void OndBassEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    skin::paintPanel(p, rect());
    p.setClipping(false);
    for (const QPointF& c :
         {QPointF(11, 11), QPointF(width() - 11, 11), QPointF(11, height() - 11), QPointF(width() - 11, height() - 11)})
        skin::paintScrew(p, c, 4.5);
    if (logo_) {
        const QRect g = logo_->geometry();
        const int cy = (g.top() + g.bottom()) / 2;
        // Placed from the logo at each paint, so it follows the layout, and kept in ledRect_ for
        // onTick to repaint just this spot. Both corners are inclusive, which makes it 7 by 7
        // pixels.
        ledRect_ = QRect(QPoint(g.right() + 14, cy - 3), QPoint(g.right() + 20, cy + 3));
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 0xA0));
        p.drawEllipse(ledRect_.adjusted(-1, -1, 1, 1));
        QColor led = skin::kPhosphor;
        // The lamp keeps a faint glow of 0.18 in silence and is fully opaque at level 1.
        led.setAlphaF(0.18f + 0.82f * ledLevel_);
        p.setBrush(led);
        p.drawEllipse(ledRect_);
        p.restore();
    }
    if (noteView_) {
        QRect r = noteView_->geometry();
        if (list_)
            r = r.united(list_->geometry());
        // One frame surrounds the list and the picture together. Child widgets paint over their
        // parent, so just the 3 pixels outside them stay visible.
        skin::paintDisplayBezel(p, QRectF(r.x() - 3, r.y() - 3, r.width() + 6, r.height() + 6), 4.0);
    }
}

void OndBassEditor::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) {
        zdpui::isolateFromHostStyle(this);
        update();
    }
}

} // namespace ondbass
