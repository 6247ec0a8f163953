/*
 * Runs the drum instrument under its host: loads the kits, keeps the parameter values and turns
 * notes into sound block by block. noteOn maps a note to a voice and queues it; the next process
 * call works out its place in the block, carries it over if it falls later, renders up to each hit
 * and then scales and limits the mix. Parameter values, pad flags, hit counts and the sample
 * snapshot are atomics. The note queue and the carried notes are plain arrays with plain counts,
 * so noteOn, allNotesOff, reset and process must not overlap. The constructor fills the kits
 * before the first block can ask for them.
 */
#include "RzPlugin.h"

#include "FileBytes.h"
#include "HostFunction.h"
#include "RzEditor.h"
#include "dynamics.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rzcomp {

namespace {

// 256 MiB; in the resource branch below, a file of exactly this size is still read.
constexpr int64_t kMaxFileBytes = 268435456;
constexpr const char* kDefaultFolderKey = "OndrelDrumComputer/defaultKitFolder";

void setError(std::string* error, const char* text)
{
    if (error != nullptr)
        *error = text;
}

// Keeps a null channel null, since adding an offset to it would turn it into an address that
// passes a null check.
float* offsetInto(float* channel, int offset)
{
    return channel != nullptr ? channel + offset : nullptr;
}

} // namespace

void describeDrumComputer(ondrel::zdp::ZdpDescriptor& out)
{
    std::memset(&out, 0, sizeof out);
    std::snprintf(out.id, sizeof out.id, "%s", "ondrel.drumcomputer");
    std::snprintf(out.name, sizeof out.name, "%s", "RZ-40");
    std::snprintf(out.vendor, sizeof out.vendor, "%s", "Ondrel");
    out.kind = ondrel::zdp::kKindInstrument;
    out.version = 100;
    out.paramCount = kParamCount;
}

// Paths starting with ":/" are Qt resources compiled into the program and need QFile; others are
// read from disk. On failure out keeps its former contents, and the reason goes to error unless
// that is null.
bool rzReadSoundBytes(const std::string& path, std::vector<uint8_t>& out, std::string* error)
{
    if (path.rfind(":/", 0) == 0) {
        QFile file(QString::fromUtf8(path.c_str()));
        if (!file.exists()) {
            setError(error, "the file is missing");
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            setError(error, "the file could not be opened");
            return false;
        }
        if (file.size() > kMaxFileBytes) {
            setError(error, "the file is too large for a drum");
            return false;
        }
        const QByteArray bytes = file.readAll();
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    std::vector<unsigned char> bytes;
    switch (ysampler::readFileBytes(path, kMaxFileBytes, bytes)) {
    case ysampler::FileRead::Read:
        out = std::move(bytes);
        return true;
    case ysampler::FileRead::Missing:
        setError(error, "the file is missing");
        return false;
    case ysampler::FileRead::TooLarge:
        setError(error, "the file is too large for a drum");
        return false;
    case ysampler::FileRead::NotOpened:
        break;
    }
    setError(error, "the file could not be opened");
    return false;
}

// Returns absolute UTF-8 paths in whatever order the file system gives them, so a caller must not
// rely on the order. The name filters ignore case, so KICK.WAV matches too; a folder that does not
// exist gives an empty list.
std::vector<std::string> rzListFolder(const std::string& folder)
{
    const QDir dir(QString::fromUtf8(folder.c_str()));
    const QStringList names = dir.entryList({"*.wav", "*.aif", "*.aiff", "*.flac", "*.mp3"},
                                            QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    std::vector<std::string> paths;
    paths.reserve(size_t(names.size()));
    for (const QString& name : names)
        paths.push_back(dir.absoluteFilePath(name).toUtf8().toStdString());
    return paths;
}

std::string rzDefaultKitFolder()
{
    return QSettings().value(kDefaultFolderKey).toString().toUtf8().toStdString();
}

// An empty path removes the key, so that rzDefaultKitFolder then returns an empty string and the
// constructor skips the folder.
void rzSetDefaultKitFolder(const std::string& path)
{
    QSettings settings;
    if (path.empty())
        settings.remove(kDefaultFolderKey);
    else
        settings.setValue(kDefaultFolderKey, QString::fromUtf8(path.c_str()));
}

RzPlugin::RzPlugin(ondrel::zdp::IOndrelHost* host) : host_(host)
{
    const ondrel::zdp::ZdpParamInfo* rows = paramTable();
    for (int r = 0; r < kParamCount; ++r)
        values_[rows[r].id].store(rows[r].defaultValue, std::memory_order_relaxed);
    // Looked up once here; a null result is allowed, and scheduleOffset then relies on its own
    // reckoning.
    position_ = ondrel::zdp::hostFunction<MusicalPositionFn>("zdpHostMusicalPosition");
    for (int k = 0; k < kFactoryKitCount; ++k) {
        const KitRow* table = factoryKit(k);
        for (int v = 0; v < kVoiceCount; ++v) {
            // Caught per sound, so one recording that throws leaves only its own voice empty and
            // the rest of the kit still loads.
            try {
                addRecording(table[v].resource, factory_[size_t(k)][size_t(v)], table[v].tune, nullptr);
            } catch (...) {
                factory_[size_t(k)][size_t(v)] = Sound{};
            }
        }
    }
    const std::string folder = rzDefaultKitFolder();
    // A remembered folder that loads overrides the kit parameter's default. One that fails is
    // undone completely: the path and count are cleared and no user kit is installed, while the
    // kit parameter keeps its default.
    if (!folder.empty()) {
        if (setKitFolder(folder, nullptr)) {
            values_[kKitId].store(float(kFolderKit), std::memory_order_relaxed);
        } else {
            kitFolder_.clear();
            loadedCount_ = 0;
            installUserKit(nullptr);
        }
    }
    engine_.sampleRate = sampleRate_;
    engine_.room.prepare(sampleRate_);
    engine_.reset();
}

void RzPlugin::describe(ondrel::zdp::ZdpDescriptor& out) const
{
    describeDrumComputer(out);
}

bool RzPlugin::paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const
{
    // A negative index becomes a huge unsigned number, so this one comparison rejects both ends of
    // the range.
    if (unsigned(index) >= unsigned(kParamCount))
        return false;
    out = paramTable()[index];
    return true;
}

void RzPlugin::prepare(double rate, int)
{
    sampleRate_ = zdpdsp::preparedRate(rate);
    engine_.sampleRate = sampleRate_;
    try {
        engine_.room.prepare(sampleRate_);
    } catch (...) {
        return;
    }
    engine_.reset();
}

// Drops queued notes as well as carried ones, unlike allNotesOff, which leaves the queue alone.
void RzPlugin::reset()
{
    engine_.reset();
    queueCount_ = 0;
    carriedCount_ = 0;
}

// Called once at the start of each rendered block, so a parameter change is heard from the next
// block on, not in the middle of one.
void RzPlugin::configureEngine()
{
    engine_.setGrit(value(kGritId));
    engine_.setRoom(value(kRoomId));
    engine_.room.setGate(value(kGateId));
    for (int v = 0; v < kVoiceCount; ++v)
        engine_.setVoiceMix(v, value(voiceParamId(v, kLevel)), value(voiceParamId(v, kPan)),
                            value(voiceParamId(v, kRoomSend)), value(voiceParamId(v, kTune)));
}

const Kit& RzPlugin::currentKit() const
{
    const int kit = std::max(0, int(value(kKitId)));
    if (kit < kFolderKit)
        return factory_[size_t(kit)];
    // Sequentially consistent with the kit's exchange and the block count read
    // after it (installUserKit): every block that starts after the count was
    // read plays the new kit.
    const UserKit* user = published_.load(std::memory_order_seq_cst);
    return user != nullptr ? user->sounds : emptyKit_;
}

// Decides whether shuffle delays a note and by how many samples. False means the note plays where
// it was sent, and delay is then not set.
bool RzPlugin::scheduleOffset(int offset, int frames, const ondrel::zdp::ZdpTransport& t, double& delay) const
{
    const float shuffle = value(kShuffleId);
    const double sr = sampleRate_;
    // A position or tempo that is not finite says nothing of where the note
    // falls: it plays where it was sent.
    if (t.playing == 0 || !(shuffle > 50.01f) || !(t.tempo > 0.0) || !(sr > 0.0) || !std::isfinite(t.tempo) ||
        !std::isfinite(t.samplePosition))
        return false;
    // b is beats per sample and p the block's start in beats. The product with the tempo holds
    // only for a constant tempo, so the host's own musical position replaces it when there is one
    // and it is finite.
    const double b = t.tempo / (60.0 * sr);
    double p = t.tempo * t.samplePosition / (60.0 * sr);
    if (position_ != nullptr) {
        double pos[3] = {0.0, 0.0, 0.0};
        if (position_(pos, t.samplePosition, sr, t.tempo) != 0 && std::isfinite(pos[0]))
            p = pos[0];
    }
    // The transport's position is the block's first sample, so a note lies
    // its offset after it.
    const double x = (p + double(std::min(offset, frames)) * b) * 4.0;
    // x counts sixteenths and k is the nearest one. Only notes within 0.12 of an odd sixteenth are
    // delayed: 5.05 is, while 4.02 (even) and 5.2 (too far off) are not. Before the song's start
    // fmod gives -1 for odd k, so the test for zero still holds.
    const double k = std::round(x);
    if (!std::isfinite(x) || std::fabs(x - k) > 0.12 || std::fmod(k, 2.0) == 0.0)
        return false;
    // 0.25 / b is a sixteenth in samples. At 120 bpm and 48000 Hz that is 6000, so shuffle 60
    // delays by 6000 * 10 / 50 = 1200 samples.
    delay = (0.25 / b) * (double(shuffle) - 50.0) / 50.0;
    return true;
}

void RzPlugin::process(const float* const*, float* const* out, int frames)
{
    if (out == nullptr || frames <= 0 || (out[0] == nullptr && out[1] == nullptr))
        return;
    float* left = out[0];
    // When both outputs are the same buffer, right becomes null; otherwise the gain and the
    // limiter would be applied to it twice.
    float* right = out[1] != out[0] ? out[1] : nullptr;
    configureEngine();

    // Zeroed, so without a host playing stays 0 and no note is shuffled.
    ondrel::zdp::ZdpTransport transport{};
    if (host_ != nullptr)
        host_->transport(transport);
    const Kit& kit = currentKit();
    const float sense = value(kVelocityId);

    struct Due {
        int32_t offset;
        int32_t voice;
        float velocity;
    };
    // Room for the worst case: a full carried list, a full queue and one hit per pad, so the
    // additions below need no bounds check.
    Due due[2 * kQueueSize + kVoiceCount];
    int dueCount = 0;
    int kept = 0;
    // Compacts the list in place; kept never passes i, so no unread entry is overwritten. This
    // must run before the queue is handled, or newly carried notes would be counted down a block
    // early.
    for (int i = 0; i < carriedCount_; ++i) {
        Carried c = carried_[size_t(i)];
        if (c.wait < frames) {
            due[dueCount++] = {int32_t(c.wait), c.voice, c.velocity};
        } else {
            c.wait -= frames;
            carried_[size_t(kept++)] = c;
        }
    }
    carriedCount_ = kept;
    for (int i = 0; i < queueCount_; ++i) {
        const Queued& q = queue_[size_t(i)];
        double delay = 0.0;
        // A note at offset 100 delayed by 1200 lands at 1300. With blocks of 512 it is carried
        // with a wait of 788, then 276, and plays at sample 276 of the third block. If the carried
        // list is full, the note is dropped.
        const int64_t shift = scheduleOffset(q.offset, frames, transport, delay) ? std::llround(delay) : 0;
        const int64_t t = int64_t(q.offset) + shift;
        if (t < frames)
            due[dueCount++] = {int32_t(t), q.voice, q.velocity};
        else if (carriedCount_ < kQueueSize)
            carried_[size_t(carriedCount_++)] = {q.voice, q.velocity, t - frames};
    }
    queueCount_ = 0;
    // The exchange reads and clears a flag in one step, so a press arriving meanwhile is kept for
    // the next block. Several presses within one block make a single hit.
    for (int v = 0; v < kVoiceCount; ++v)
        if (padFlags_[size_t(v)].exchange(0, std::memory_order_relaxed) != 0)
            due[dueCount++] = {0, v, 0.85f};
    // Insertion sort: stable, and nothing to allocate.
    for (int i = 1; i < dueCount; ++i) {
        // Only a strictly later offset moves back, so hits at the same sample keep their order:
        // carried, queued, then pads.
        const Due d = due[i];
        int j = i;
        for (; j > 0 && due[j - 1].offset > d.offset; --j)
            due[j] = due[j - 1];
        due[j] = d;
    }

    int at = 0;
    for (int i = 0; i < dueCount; ++i) {
        const int offset = std::clamp(int(due[i].offset), 0, frames);
        // Renders the stretch before the hit first, so that the hit starts exactly at its sample;
        // hits sharing an offset start with nothing rendered between them.
        if (offset > at) {
            engine_.render(offsetInto(left, at), offsetInto(right, at), offset - at);
            at = offset;
        }
        engine_.startHit(due[i].voice, due[i].velocity, sense, kit[size_t(due[i].voice)]);
        hits_[size_t(due[i].voice)].fetch_add(1, std::memory_order_relaxed);
    }
    if (at < frames)
        engine_.render(offsetInto(left, at), offsetInto(right, at), frames - at);

    const float volume = value(kVolumeId);
    // -60 dB and below is full silence; above that, -20 dB gives a gain of 0.1.
    const float gain = volume <= -60.0f ? 0.0f : float(std::pow(10.0, double(volume) / 20.0));
    auto master = [&](float* channel) {
        const float knee = 0.89f;
        const float room = 1.0f - knee;
        for (int i = 0; i < frames; ++i) {
            float y = channel[i] * gain;
            const float a = std::fabs(y);
            // Levels up to 0.89 pass unchanged and louder ones bend smoothly towards 1.0. A level
            // of 1.11 is 0.22 over, and 0.89 + 0.11 * tanh(2) gives about 0.996; copysign restores
            // the sign.
            if (a > knee)
                y = std::copysign(knee + room * std::tanh((a - knee) / room), y);
            channel[i] = y;
        }
    };
    if (left != nullptr)
        master(left);
    if (right != nullptr)
        master(right);

    // Odd while writing: a reader that sees any of these stores also sees the
    // odd word (release stores, acquire loads) and reads again.
    const uint64_t seq = snapshotSeq_.load(std::memory_order_relaxed);
    snapshotSeq_.store(seq + 1, std::memory_order_relaxed);
    for (size_t s = 0; s < engine_.playSlots.size(); ++s)
        slotSnapshot_[s].store(engine_.playSlots[s].sample, std::memory_order_release);
    // Even again, so a reader that finds the same even number before and after its reads has slots
    // from one block.
    snapshotSeq_.store(seq + 2, std::memory_order_seq_cst);
}

void RzPlugin::setParameter(uint32_t id, float v)
{
    // Automation that is not a finite number leaves the value as it was.
    if (std::isfinite(v))
        storeParameter(id, v);
}

// Ids without a table row are ignored and the rest are clamped to their row's range. There is no
// check for a finite number here; setParameter does that before calling.
void RzPlugin::storeParameter(uint32_t id, float v)
{
    const ondrel::zdp::ZdpParamInfo* info = paramInfoById(id);
    if (info != nullptr)
        values_[id].store(clampParam(*info, v), std::memory_order_relaxed);
}

float RzPlugin::getParameter(uint32_t id) const
{
    return id < uint32_t(kValueCount) ? value(id) : 0.0f;
}

// One editor at a time: a second call returns the existing one whatever its parent, and a
// constructor that throws gives null.
QWidget* RzPlugin::createEditor(QWidget* parent)
{
    if (editor_ != nullptr)
        return editor_;
    try {
        editor_ = new RzEditor(this, parent);
    } catch (...) {
        editor_ = nullptr;
    }
    return editor_;
}

void RzPlugin::editorClosed()
{
    // The host deletes a closed editor when it likes, perhaps after this
    // plug-in has ended: detached, it no longer reaches back here.
    if (editor_ != nullptr)
        editor_->detachFromPlugin();
    editor_ = nullptr;
}

void RzPlugin::destroyEditor()
{
    RzEditor* e = editor_;
    // Cleared before the delete, so the plug-in no longer points to the editor while it is being
    // destroyed.
    editor_ = nullptr;
    if (e != nullptr) {
        e->detachFromPlugin();
        delete e;
    }
}

// The plug-in must have been created with new, and nothing may touch it after this call. The
// editor goes first because it holds a pointer to the plug-in.
void RzPlugin::destroy()
{
    destroyEditor();
    delete this;
}

// Notes that map to no voice, or arrive when the queue is full, are dropped; a negative offset
// counts as the block's first sample.
void RzPlugin::noteOn(int note, float velocity, int sampleOffset)
{
    const int voice = voiceForNote(note);
    if (voice < 0 || queueCount_ >= kQueueSize)
        return;
    queue_[size_t(queueCount_++)] = {voice, velocity, std::max(sampleOffset, 0)};
}

void RzPlugin::allNotesOff()
{
    // The host's panic or stop: swung notes waiting for a later block are
    // dropped and every sounding hit fades out over 3 ms rather than playing
    // on for seconds. Notes already queued for the next block still play.
    carriedCount_ = 0;
    engine_.fadeAll();
}

bool RzPlugin::noteInfo(int note, ondrel::zdp::ZdpNoteInfo& out) const
{
    const int voice = voiceForNote(note);
    // Only a voice's first note carries its name and colour; other notes that map to the same
    // voice report nothing here.
    if (voice < 0 || voices()[voice].notes[0] != note)
        return false;
    std::memset(out.name, 0, sizeof out.name);
    std::snprintf(out.name, sizeof out.name, "%s", voices()[voice].name);
    out.color = voices()[voice].colour;
    out.hasColor = 1;
    return true;
}

} // namespace rzcomp
