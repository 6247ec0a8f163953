/*
 * Connects the host to the organ engine: it stores the parameter values, queues incoming events
 * and renders audio in spans between them. Note, bend and controller calls only append to the
 * queue; process copies the stored values into the engine's settings, then alternates between
 * rendering up to an event and applying it. State loading and presets write to the same stored
 * values, so they reach the engine's settings by the same copy. The editor and the plug-in point
 * at each other, and the teardown functions cut those links before either object goes away.
 */
#include "OrganPlugin.h"

#include "OrganEditor.h"

#include <QTimer>

#include "FloatModeGuard.h"
#include "PairListBlob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace organ {

namespace zdp = ondrel::zdp;

namespace {

constexpr char kMagic[5] = "ZDOR";
constexpr uint32_t kVersion = 1;
// The ABI's pitch bend: +-2 is the full throw.
constexpr float kBendThrow = 2.0f;

enum : int32_t { kEvNoteOn = 0, kEvNoteOff = 1, kEvBend = 2, kEvWheel = 3, kEvExpression = 4, kEvPedal = 5 };

} // namespace

void describeOrgan(zdp::ZdpDescriptor& out)
{
    // Zeroing first matters for the names: each strncpy stops one byte short of its field, so the
    // last byte stays a terminator.
    std::memset(&out, 0, sizeof out);
    std::strncpy(out.id, "ondrel.organ", sizeof out.id - 1);
    std::strncpy(out.name, "OndOrgan", sizeof out.name - 1);
    std::strncpy(out.vendor, "Ondrel", sizeof out.vendor - 1);
    out.kind = zdp::kKindInstrument;
    out.version = 100;
    out.paramCount = kParamCount;
}

OrganPlugin::OrganPlugin(zdp::IOndrelHost* h) : host(h)
{
    // copySettings reads every row, so the defaults must be in place before it runs.
    for (int row = 0; row < kParamCount; ++row)
        values_[size_t(row)].store(paramTable()[row].defaultValue, std::memory_order_relaxed);
    copySettings();
}

void OrganPlugin::describe(zdp::ZdpDescriptor& out) const
{
    describeOrgan(out);
}

bool OrganPlugin::paramInfo(int index, zdp::ZdpParamInfo& out) const
{
    if (index < 0 || index >= kParamCount)
        return false;
    out = paramTable()[index];
    return true;
}

void OrganPlugin::copySettings()
{
    float v[kParamCount];
    for (int row = 0; row < kParamCount; ++row)
        v[row] = value(row);
    valuesToSettings(v, engine.settings);
}

void OrganPlugin::prepare(double rate, int)
{
    engine.prepare(rate);
    // Read back from the engine instead of taken from the argument, so both report the same rate.
    sampleRate_ = engine.sampleRate();
    copySettings();
}

void OrganPlugin::reset()
{
    // Queued events are dropped as well, while the parameter values stay as they are.
    engine.reset();
    eventCount_ = 0;
}

void OrganPlugin::setParameter(uint32_t id, float v)
{
    // Automation that is not a number keeps the stored value, as every
    // bundle does; an infinity is no setting either.
    const int row = rowOf(id);
    if (row >= 0 && std::isfinite(v))
        setValue(row, v);
}

float OrganPlugin::getParameter(uint32_t id) const
{
    const int row = rowOf(id);
    return row >= 0 ? value(row) : 0.0f;
}

int OrganPlugin::saveState(void* buffer, int capacity) const
{
    // The return value is the same whether or not anything was written, so a caller can ask for
    // the size with a null buffer and must compare its capacity with the result.
    if (!buffer || capacity < kStateBytes)
        return kStateBytes;
    auto* p = static_cast<unsigned char*>(buffer);
    std::memcpy(p, kMagic, 4);
    zdp::blob::putU32(p + 4, kVersion);
    zdp::blob::putU32(p + 8, uint32_t(kParamCount));
    zdp::blob::putU32(p + 12, uint32_t(presetIndex()));
    for (int row = 0; row < kParamCount; ++row) {
        // After the 16-byte header each row takes eight bytes, id then value. Row 24 starts at
        // byte 208, so the pairs end at 216.
        zdp::blob::putU32(p + 16 + 8 * row, idOf(row));
        zdp::blob::putF32(p + 20 + 8 * row, value(row));
    }
    return kStateBytes;
}

bool OrganPlugin::loadState(const void* data, int size)
{
    const zdp::PairListReader reader(data, size, kMagic, kVersion);
    // valid() is tested first so that the version word is only read from data the reader has
    // accepted. Nothing has been stored yet at this point, so a rejected state leaves the current
    // sound untouched.
    if (!reader.valid() || zdp::blob::getU32(static_cast<const unsigned char*>(data) + 4) != kVersion)
        return false;
    reader.apply([this](uint32_t id, float v) {
        const int row = rowOf(id);
        // Pairs are matched by id, not position: unknown ids are skipped, and a row the state
        // doesn't mention keeps its value.
        if (row >= 0)
            setValue(row, v);
    });
    const auto index = int32_t(reader.headerWord());
    // An index outside the preset table is stored as -1.
    presetIndex_.store(index >= 0 && index < kPresetCount ? index : -1, std::memory_order_relaxed);
    return true;
}

QWidget* OrganPlugin::createEditor(QWidget* parent)
{
    // There is one editor at a time; a second call returns the existing one and ignores the new
    // parent.
    if (!editor)
        editor = new OrganEditor(this, parent);
    return editor;
}

void OrganPlugin::editorClosed()
{
    // A closed editor may still exist as a widget, so it is remembered for destroy() to detach.
    // The QPointer turns null by itself once the widget is deleted.
    if (editor)
        closedEditors_.emplace_back(editor);
    editor = nullptr;
}

void OrganPlugin::destroyEditor()
{
    OrganEditor* open = editor;
    if (!open)
        return;
    // Both links are cut and the timer stopped before the delete, so code that runs during it
    // finds neither side through the other.
    editor = nullptr;
    open->plugin = nullptr;
    open->timer->stop();
    delete open;
}

void OrganPlugin::destroy()
{
    destroyEditor();
    for (const QPointer<OrganEditor>& closed : closedEditors_)
        if (closed)
            closed->detachFromPlugin();
    // Must come last, since the members used above are gone afterwards; the object has to have
    // been created with new.
    delete this;
}

void OrganPlugin::applyPreset(int index)
{
    if (index < 0 || index >= kPresetCount)
        return;
    const Settings& preset = presets()[index].settings;
    // The order in which the host hears of the changes.
    static constexpr int kOrder[] = {0,
                                     1,
                                     2,
                                     3,
                                     4,
                                     5,
                                     6,
                                     7,
                                     8,
                                     kRowPercussion,
                                     kRowPercHarmonic,
                                     kRowPercDecay,
                                     kRowPercLevel,
                                     kRowClick,
                                     kRowVibrato,
                                     kRowDrive,
                                     kRowRotary,
                                     kRowRotarySpeed,
                                     kRowReverb,
                                     kRowAttack,
                                     kRowRelease,
                                     kRowVolume,
                                     kRowVelocity,
                                     kRowSpread};
    // Bend range is the one row missing from kOrder, so choosing a preset leaves it alone. The
    // host is told the value read back after storing, not the raw preset value.
    for (int row : kOrder) {
        setValue(row, presetValue(preset, row, value(kRowBendRange)));
        if (host)
            host->parameterChanged(idOf(row), value(row));
    }
    presetIndex_.store(index, std::memory_order_relaxed);
}

void OrganPlugin::queue(const Ev& e)
{
    // Once the queue is full, further events are dropped.
    if (eventCount_ < kQueueSize)
        events_[size_t(eventCount_++)] = e;
}

void OrganPlugin::noteOn(int note, float velocity, int offset)
{
    if (std::isnan(velocity))
        return;
    queue({kEvNoteOn, offset, note, velocity});
}

void OrganPlugin::noteOff(int note, int offset)
{
    queue({kEvNoteOff, offset, note, 0.0f});
}

void OrganPlugin::pitchBend(float semitones, int offset)
{
    // Checked before the clamp, which would let NaN through; an infinity becomes full throw.
    if (std::isnan(semitones))
        return;
    queue({kEvBend, offset, 0, std::clamp(semitones, -kBendThrow, kBendThrow)});
}

void OrganPlugin::controlChange(int controller, int v, int offset)
{
    switch (controller) {
    case 1:
        queue({kEvWheel, offset, 0, float(v) / 127.0f});
        break;
    case 11:
        queue({kEvExpression, offset, 0, float(v) / 127.0f});
        break;
    case 64:
        queue({kEvPedal, offset, 0, v > 63 ? 1.0f : 0.0f});
        break;
    default:
        break;
    }
}

void OrganPlugin::releaseSlot(KeySlot& slot)
{
    // Only the first release lowers heldCount, so a key that is already fading can be released
    // again without being counted twice. The slot stays active until the engine has faded it out.
    if (!slot.released)
        --engine.heldCount;
    slot.released = true;
    slot.heldByPedal = false;
}

void OrganPlugin::allNotesOff()
{
    // Emptying the queue first keeps a waiting note-on from sounding after this call. The loop can
    // walk activeList directly because releaseSlot does not change the list.
    eventCount_ = 0;
    for (int i = 0; i < engine.activeCount; ++i)
        releaseSlot(engine.keys[size_t(engine.activeList[size_t(i)])]);
    engine.pedalDown = false;
}

void OrganPlugin::applyEvent(const Ev& e)
{
    switch (e.type) {
    case kEvNoteOn:
        engine.noteOn(e.note, e.value);
        break;
    case kEvNoteOff: {
        if (e.note < 0 || e.note >= kKeys)
            break;
        KeySlot& slot = engine.keys[size_t(e.note)];
        if (!slot.active)
            break;
        // With the pedal down the key is only marked and keeps sounding until the pedal event
        // below releases it.
        if (engine.pedalDown)
            slot.heldByPedal = true;
        else
            releaseSlot(slot);
        break;
    }
    case kEvBend:
        // Bend values run from -2 to 2, hence the half: with a range of 12, a value of 1 gives 6
        // semitones. The range is read now, so changing it later takes effect at the next bend
        // event.
        engine.bend = 0.5f * value(kRowBendRange) * e.value;
        break;
    case kEvWheel:
        // Wheel position 64 arrives as about 0.504 and selects fast; 63 is about 0.496 and does
        // not.
        engine.wheelFast = e.value >= 0.5f;
        engine.wheelOwnsRotary = true;
        break;
    case kEvExpression:
        engine.expression = std::clamp(e.value, 0.0f, 1.0f);
        break;
    case kEvPedal:
        engine.pedalDown = e.value >= 0.5f;
        if (!engine.pedalDown) {
            // Keys still pressed carry no mark and go on sounding.
            for (int i = 0; i < engine.activeCount; ++i) {
                KeySlot& slot = engine.keys[size_t(engine.activeList[size_t(i)])];
                if (slot.heldByPedal)
                    releaseSlot(slot);
            }
        }
        break;
    default:
        break;
    }
}

void OrganPlugin::renderSpan(float* left, float* right, int from, int to)
{
    if (to <= from)
        return;
    if (left && right) {
        engine.render(left + from, right + from, to - from);
        return;
    }
    // The channel the host left out is rendered into scratch and dropped.
    for (int at = from; at < to; at += kScratchFrames) {
        // Works in pieces no longer than the scratch buffer, the last one possibly shorter.
        const int n = std::min(kScratchFrames, to - at);
        engine.render(left ? left + at : scratch_, right ? right + at : scratch_, n);
    }
}

void OrganPlugin::process(const float* const*, float* const* out, int frames)
{
    // Every channel the host passes is written, the right one too when the
    // left is missing.
    if (!out || (!out[0] && !out[1]) || frames <= 0)
        return;
    const zdp::FloatModeGuard floatMode;
    float* const left = out[0];
    // If both channels share one buffer, the right is treated as absent, so the two outputs are
    // not written over each other.
    float* const right = out[1] != left ? out[1] : nullptr;
    copySettings();
    int position = 0;
    for (int i = 0; i < eventCount_; ++i) {
        const Ev& e = events_[size_t(i)];
        // Offsets outside the block are pulled to its edges. Events apply in queue order without
        // sorting, so one with an offset behind the current position takes effect at that
        // position. With 512 frames and events at 100, 100 and 300, the spans are 0 to 100, 100 to
        // 300 and 300 to 512.
        const int at = std::clamp(int(e.sampleOffset), 0, frames);
        if (at > position) {
            renderSpan(left, right, position, at);
            position = at;
        }
        applyEvent(e);
    }
    eventCount_ = 0;
    renderSpan(left, right, position, frames);
}

} // namespace organ
