/*
 * Passes the host's calls on to the audio engine and keeps the editable pattern bank beside it.
 * Construction, loadState and replaceBank each hand a bank to the engine through setBank, so the
 * bank that is edited and saved is also the one that plays. An audio block takes the host's
 * transport, then reaches the engine through the guard in one or more pieces. Notes, state and
 * editor all write parameter values into the engine, and saveState reads them back from there.
 */
#include "ShufflePlugin.h"

#include "FloatModeGuard.h"
#include "ParamTable.h"
#include "ShuffleEditor.h"
#include "ShuffleParams.h"
#include "ShuffleState.h"

#include <cmath>
#include <cstring>

namespace zdshuffle {

namespace {

constexpr int kFirstTimeNote = 48;
// With 12 slots the time notes end at 59, right below this one. noteOn tests the time range first,
// so a larger kSlots would take notes away from the volume range.
constexpr int kFirstVolumeNote = 60;

} // namespace

ShufflePlugin::ShufflePlugin(ondrel::zdp::IOndrelHost* host) : host_(host), bank_(factory::defaultBank())
{
    dsp_.setBank(bank_);
    musicalPosition_ = ondrel::zdp::musicalPositionFunction();
}

void ShufflePlugin::describe(ondrel::zdp::ZdpDescriptor& out) const
{
    describeShuffle(out);
}

bool ShufflePlugin::paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const
{
    return ondrel::zdp::copyParamRow(paramTable(), kParamCount, index, out);
}

void ShufflePlugin::prepare(double sampleRate, int maxBlockSize)
{
    // Out of memory leaves the engine passing its input through until a
    // prepare succeeds.
    try {
        guard_.prepare(maxBlockSize);
        dsp_.prepare(ondrel::zdp::heldRate(sampleRate), maxBlockSize);
    } catch (...) {
    }
}

void ShufflePlugin::reset()
{
    dsp_.reset();
}

void ShufflePlugin::process(const float* const* in, float* const* out, int frames)
{
    if (!ondrel::zdp::BlockGuard::hasWork(out, frames))
        return;
    const ondrel::zdp::FloatModeGuard floatMode;
    ondrel::zdp::ZdpTransport transport{};
    transport.tempo = 120.0;
    double quarters = 0.0;
    bool hasQuarters = false;
    if (host_) {
        host_->transport(transport);
        hasQuarters = ondrel::zdp::musicalPositionOf(musicalPosition_, transport, quarters);
    }
    // A block the guard runs in pieces moves the transport on by each piece,
    // at the tempo the engine counts at.
    const double quartersPerSample = usableTempo(transport.tempo) / (60.0 * dsp_.sampleRate());
    int done = 0;
    const bool poisoned = guard_.run(
        in, out, nullptr, frames, [&](const float* const* cleanIn, float* const* cleanOut, const float* const*, int n) {
            // `done` holds the frames of the earlier pieces, so it moves on only after the engine
            // has run. At a usable tempo of 120 and 48000 Hz, 480 frames add 0.02 quarters.
            dsp_.setTransport(transport.tempo, transport.samplePosition + done, transport.playing != 0, hasQuarters,
                              quarters + done * quartersPerSample);
            dsp_.process(cleanIn[0], cleanIn[1], cleanOut[0], cleanOut[1], n);
            done += n;
        });
    if (poisoned)
        dsp_.reset();
}

void ShufflePlugin::setParameter(uint32_t id, float value)
{
    dsp_.setParameter(id, value);
}

float ShufflePlugin::getParameter(uint32_t id) const
{
    return dsp_.getParameter(id);
}

int ShufflePlugin::saveState(void* buffer, int capacity) const
{
    // Encoded anew on every call: a blob kept from the size query would miss
    // automation and notes that came in since.
    try {
        StateParams pairs;
        for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
            pairs.push_back({id, dsp_.getParameter(id)});
        const std::vector<unsigned char> blob = zdshuffle::saveState(pairs, bank_);
        // A null or short buffer is left untouched and the needed size is still returned, so a
        // host can ask for the size, allocate and call again.
        if (buffer != nullptr && capacity >= int(blob.size()))
            std::memcpy(buffer, blob.data(), blob.size());
        return int(blob.size());
    } catch (...) {
        return 0;
    }
}

bool ShufflePlugin::loadState(const void* data, int size)
{
    if (data == nullptr || size < 1)
        return false;
    try {
        StateParams pairs;
        Bank loaded;
        if (!zdshuffle::loadState(data, size_t(size), pairs, loaded))
            return false;
        // Compiled before anything changes, so a failure leaves all as it was.
        dsp_.setBank(loaded);
        // A repeated id ends with its last value, and parameters the blob does not name are not
        // written.
        for (const StatePair& pair : pairs)
            dsp_.setParameter(pair.id, pair.value);
        bank_ = std::move(loaded);
        ++bankRevision_;
        return true;
    } catch (...) {
        return false;
    }
}

void ShufflePlugin::replaceBank(const Bank& bank, bool committed)
{
    bank_ = bank;
    dsp_.setBank(bank_);
    ++bankRevision_;
    if (!committed)
        return;
    const float x = dsp_.getParameter(kRevision) + 1.0f;
    // Counting up from 0, a value that reaches kRevisionWrap becomes 0 and smaller ones pass
    // unchanged.
    const float wrapped = x - std::trunc(x / kRevisionWrap) * kRevisionWrap;
    dsp_.setParameter(kRevision, wrapped);
    if (host_)
        host_->parameterChanged(kRevision, dsp_.getParameter(kRevision));
}

void ShufflePlugin::setParameterFromEditor(uint32_t id, float value)
{
    dsp_.setParameter(id, value);
    if (host_)
        host_->parameterChanged(id, dsp_.getParameter(id));
}

QWidget* ShufflePlugin::createEditor(QWidget* parent)
{
    if (editor_)
        return editor_;
    try {
        return new ShuffleEditor(this, parent);
    } catch (...) {
        // The constructor may have registered the editor before it threw, which would leave a
        // pointer to a destroyed object.
        editor_ = nullptr;
        return nullptr;
    }
}

void ShufflePlugin::editorClosed()
{
    // A host may keep showing a closed editor after destroy: it must no
    // longer reach this plug-in.
    if (ShuffleEditor* closed = editor_) {
        editor_ = nullptr;
        closed->detachFromPlugin();
    }
}

void ShufflePlugin::destroy()
{
    // Still set when no editorClosed came first. The editor is detached before it is deleted, and
    // the plug-in goes last because the editor refers to it.
    if (ShuffleEditor* open = editor_) {
        editor_ = nullptr;
        open->detachFromPlugin();
        delete open;
    }
    delete this;
}

void ShufflePlugin::noteOn(int note, float /*velocity*/, int /*sampleOffset*/)
{
    int lane;
    if (note >= kFirstTimeNote && note < kFirstTimeNote + kSlots)
        lane = 0;
    else if (note >= kFirstVolumeNote && note < kFirstVolumeNote + kSlots)
        lane = 1;
    else
        return;
    const uint32_t id = lane == 0 ? kTimeSlot : kVolumeSlot;
    // The slot to go back to is the one before the first held pad.
    if (dsp_.getParameter(kPadMode) > 0.5f && heldNote_[size_t(lane)] < 0)
        restoreSlot_[size_t(lane)] = int(std::lround(dsp_.getParameter(id)));
    // A second pad takes over the lane but keeps the slot to restore. In Pad Mode with slot 7
    // chosen, notes 50 and 53 select slots 2 and 5; releasing 50 then matches nothing, and
    // releasing 53 returns to 7.
    heldNote_[size_t(lane)] = note;
    dsp_.setParameter(id, float(note - (lane == 0 ? kFirstTimeNote : kFirstVolumeNote)));
}

void ShufflePlugin::noteOff(int note, int /*sampleOffset*/)
{
    int lane;
    if (note == heldNote_[0])
        lane = 0;
    else if (note == heldNote_[1])
        lane = 1;
    else
        return;
    // -1 marks an empty lane, so a negative note could match one above.
    if (note < 0)
        return;
    heldNote_[size_t(lane)] = -1;
    // Pad Mode is read again at the release: switched off meanwhile, the slot stays latched. A
    // note pressed before Pad Mode went on has no slot to restore, hence the second test.
    if (dsp_.getParameter(kPadMode) > 0.5f && restoreSlot_[size_t(lane)] >= 0)
        dsp_.setParameter(lane == 0 ? kTimeSlot : kVolumeSlot, float(restoreSlot_[size_t(lane)]));
    restoreSlot_[size_t(lane)] = -1;
}

void ShufflePlugin::allNotesOff()
{
    if (heldNote_[0] >= 0)
        noteOff(heldNote_[0], 0);
    if (heldNote_[1] >= 0)
        noteOff(heldNote_[1], 0);
}

} // namespace zdshuffle
