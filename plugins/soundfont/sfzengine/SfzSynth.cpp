#include "SfzSynth.h"

#include "SfzCurve.h"
#include "SfzParser.h"
#include "float4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ondrel::sfzengine {

namespace {

constexpr float kDefaultVolumeCc = 100.0f / 127.0f;
// A region turned off by another's group fades over this time.
constexpr double kOffByRelease = 0.006;

float hermite(float xm1, float x0, float x1, float x2, float t)
{
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * t + c2) * t + c1) * t + x0;
}

// Where a voice reads frames [from, end) of its sample: frame f at
// left[f - from] (right the same; `left` again for a mono sample).
struct FrameSpan {
    const float* left;
    const float* right;
    int64_t from, end;
};

using ReadStretch = double (*)(const FrameSpan&, double, double, int, float*, float*);

// `n` frames from `position` on, clear of every loop wrap and end and inside
// `span`, into `left` (and `right` for a stereo sample): one loop per voice
// kind, chosen once per sub-block. Returns the position after them.
template <bool Stereo>
double readSustained(const FrameSpan& span, double position, double step, int n, float* left, float* right)
{
    const float* sl = span.left;
    const float* sr = span.right;
    for (int k = 0; k < n; ++k) {
        const int64_t i0 = int64_t(position) - span.from;
        const float t = float(position - double(int64_t(position)));
        left[k] = hermite(sl[i0 - 1], sl[i0], sl[i0 + 1], sl[i0 + 2], t);
        if constexpr (Stereo)
            right[k] = hermite(sr[i0 - 1], sr[i0], sr[i0 + 1], sr[i0 + 2], t);
        position += step;
    }
    return position;
}

// A region's loop on its sample: the start and the end (exclusive), within the sample.
struct LoopSpan {
    int64_t start, end;
};

LoopSpan loopSpan(const Region& r, const SampleData& s)
{
    const int64_t end = std::min(r.loopEnd < 0 ? s.frames - 1 : r.loopEnd, s.frames - 1) + 1;
    return {std::min<int64_t>(r.loopStart, end), end};
}

// A voice's enveloped frames (`right` is `left` for a mono sample) and its
// gains into the main bus.
struct VoiceFrames {
    const float* left;
    const float* right;
    int count;
    float gainL, gainR;
};

// Adds the voice into a bus, four frames at a time, as frame x gain x `send`.
void mixInto(float* busL, float* busR, const VoiceFrames& f, float send)
{
    int i = 0;
    const zdpdsp::Float4 gl = {f.gainL, f.gainL, f.gainL, f.gainL};
    const zdpdsp::Float4 gr = {f.gainR, f.gainR, f.gainR, f.gainR};
    const zdpdsp::Float4 s4 = {send, send, send, send};
    for (; i + 4 <= f.count; i += 4) {
        zdpdsp::storeFloat4(busL + i, zdpdsp::loadFloat4(busL + i) + zdpdsp::loadFloat4(f.left + i) * gl * s4);
        zdpdsp::storeFloat4(busR + i, zdpdsp::loadFloat4(busR + i) + zdpdsp::loadFloat4(f.right + i) * gr * s4);
    }
    for (; i < f.count; ++i) {
        busL[i] += f.left[i] * f.gainL * send;
        busR[i] += f.right[i] * f.gainR * send;
    }
}

} // namespace

SfzSynth::SfzSynth()
{
    resetControllers();
}

void SfzSynth::prepare(double sampleRate, int maxBlock)
{
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    maxBlock_ = maxBlock > 0 ? maxBlock : 1024;
    allSoundOff();
    configureBuses();
}

void SfzSynth::configureBuses()
{
    for (EffectBus& bus : buses_) {
        bus.left.assign(size_t(maxBlock_), 0.0f);
        bus.right.assign(size_t(maxBlock_), 0.0f);
        for (auto& effect : bus.effects) {
            effect->setSampleRate(sampleRate_);
            effect->setSamplesPerBlock(maxBlock_);
            effect->clear();
        }
    }
}

void SfzSynth::setEffectBusGainToMain(int bus, float gain, int output)
{
    if (output != 0 || bus <= 0 || bus >= 3 || !buses_[bus].present)
        return;
    buses_[bus].gainToMain = gain;
}

void SfzSynth::setNumVoices(int n)
{
    numVoices_ = std::clamp(n, 1, kMaxVoices);
    allSoundOff();
    if (streamer_.running())
        streamer_.start(numVoices_);
}

SfzSynth::LoadResult SfzSynth::loadText(const std::string& path, std::string_view text, const MemorySamples& images,
                                        const IncludeReader& includes, Laws laws)
{
    allSoundOff();
    streamer_.stop();
    regions_.clear();
    instrument_ = Instrument{};
    for (EffectBus& bus : buses_)
        bus = EffectBus{};
    resetControllers();
    bend_ = 0.0f;
    bendValue_ = 0;
    eventCount_ = 0;
    std::fill(std::begin(keyDown_), std::end(keyDown_), false);
    std::fill(std::begin(switchKey_), std::end(switchKey_), false);
    std::fill(std::begin(startsRegions_), std::end(startsRegions_), false);
    std::fill(std::begin(pendingRelease_), std::end(pendingRelease_), false);
    pedal_ = false;
    lastSwitch_ = defaultSwitch_ = previousKey_ = -1;
    previousVelocity_ = 0;

    LoadResult result;
    const std::string folder = folderOf(path);
    ParseResult parsed = parseSfz(text, folder, includes, path);
    result.diagnostics = std::move(parsed.diagnostics);
    if (!parsed.ok) {
        result.error = parsed.error;
        return result;
    }
    if (parsed.instrument.regions.empty()) {
        result.error = "the text has no regions";
        // Most often they were to come from an include that could not be read.
        for (const Diagnostic& d : result.diagnostics)
            if (d.message.rfind("#include", 0) == 0) {
                result.error += " (" + d.message + ")";
                break;
            }
        return result;
    }
    result.ignoredOpcodes = parsed.instrument.ignoredOpcodes;

    SampleStore store(folder, images);
    std::vector<PlayRegion> regions;
    regions.reserve(parsed.instrument.regions.size());
    std::string firstDropped;
    for (Region& r : parsed.instrument.regions) {
        PlayRegion play;
        if (r.sample != "*silence") {
            std::string error;
            if (r.sample.front() == '*') {
                play.sample = store.generator(r.sample, r.pitchKeycenter, error);
                // A generator is one period played round and round.
                r.loopMode = LoopMode::Continuous;
                r.loopStart = 0;
                r.loopEnd = -1;
            } else {
                play.sample = r.reverse ? store.findReversed(r.sample, error) : store.find(r.sample, error);
                // Without loop points of its own a region loops where the file says.
                const FileLoop own = play.sample ? play.sample->loop : FileLoop{};
                if (own.start >= 0 && r.loopStart == 0 && r.loopEnd < 0 && r.loopMode != LoopMode::NoLoop &&
                    r.loopMode != LoopMode::OneShot) {
                    r.loopStart = own.start;
                    r.loopEnd = own.end;
                    if (r.loopMode == LoopMode::Unset)
                        r.loopMode = LoopMode::Continuous;
                }
            }
            if (play.sample && r.count > 0) {
                // count: the whole sample again and again, that many times.
                r.loopMode = LoopMode::Continuous;
                r.loopStart = 0;
                r.loopEnd = r.end;
            }
            if (!play.sample) {
                if (firstDropped.empty())
                    firstDropped = error;
                if (result.diagnostics.size() < kMaxDiagnostics)
                    result.diagnostics.push_back({{}, 0, "region dropped: " + error});
                continue;
            }
        }
        for (const CcModulation& m : r.ccMods)
            play.usesCc[m.cc] = true;
        for (const CcRange& c : r.ccRanges)
            play.usesCc[c.cc] = true;
        for (const CcCrossfade& c : r.ccCrossfades)
            play.usesCc[c.cc] = true;
        if (r.ccTriggered)
            play.usesCc[r.onCc.cc] = startsRegions_[r.onCc.cc] = true;
        r.shape.laws = laws;
        play.region = std::move(r);
        regions.push_back(std::move(play));
    }
    const auto playable = [](const PlayRegion& p) {
        const Region& r = p.region;
        return r.ccTriggered || (r.lokey <= r.hikey && r.lovel <= r.hivel && r.lochan <= r.hichan);
    };
    if (regions.empty()) {
        result.error = "no region has a sample that could be loaded (" + firstDropped + ")";
        return result;
    }
    if (std::none_of(regions.begin(), regions.end(), playable)) {
        result.error = "no region maps a sample to any key";
        return result;
    }
    result.parsed = true;
    // Switch keys: the instrument's switch ranges, else every key a region switches on.
    bool ranged = false;
    for (const PlayRegion& p : regions) {
        const Region& r = p.region;
        if (r.swLokey >= 0 || r.swHikey >= 0) {
            ranged = true;
            for (int k = std::max(r.swLokey, 0); k <= (r.swHikey >= 0 ? r.swHikey : 127); ++k)
                switchKey_[k] = true;
        }
        if (defaultSwitch_ < 0 && r.swDefault >= 0)
            defaultSwitch_ = r.swDefault;
    }
    if (!ranged)
        for (const PlayRegion& p : regions) {
            const Region& r = p.region;
            if (r.swLast >= 0)
                switchKey_[r.swLast] = true;
            if (r.swLolast >= 0 || r.swHilast >= 0)
                for (int k = r.swLolast >= 0 ? r.swLolast : r.swHilast; k <= std::max(r.swLolast, r.swHilast); ++k)
                    switchKey_[k] = true;
        }
    lastSwitch_ = defaultSwitch_;
    for (int c : {7, 10, 11}) {
        engineCc_[c] = true;
        for (const PlayRegion& p : regions)
            engineCc_[c] = engineCc_[c] && !p.usesCc[c];
    }
    preloadRegions(store, regions, parsed.instrument, result);
    parsed.instrument.regions.clear();
    instrument_ = std::move(parsed.instrument);
    regions_ = std::move(regions);
    resetControllers();

    buses_[0].present = true;
    buses_[0].gainToMain = instrument_.directToMain / 100.0f;
    for (const EffectBlock& block : instrument_.effects) {
        EffectBus& bus = buses_[int(block.bus)];
        bus.present = true;
        if (auto effect = makeEffect(block))
            bus.effects.push_back(std::move(effect));
        else if (result.diagnostics.size() < kMaxDiagnostics)
            result.diagnostics.push_back({{}, 0, "effect type \"" + block.type + "\" is not available: skipped"});
    }
    buses_[1].gainToMain = instrument_.fxToMain[0] / 100.0f;
    buses_[2].gainToMain = instrument_.fxToMain[1] / 100.0f;
    configureBuses();
    if (std::any_of(regions_.begin(), regions_.end(), [](const PlayRegion& p) { return p.sample && p.sample->stream; }))
        streamer_.start(numVoices_);
    return result;
}

void SfzSynth::resetControllers()
{
    std::fill(std::begin(controllers_), std::end(controllers_), 0.0f);
    controllers_[7] = kDefaultVolumeCc;
    controllers_[10] = 0.5f;
    controllers_[11] = 1.0f;
    for (size_t c = 0; c < 128; ++c)
        if (instrument_.initialCc[c] >= 0.0f)
            controllers_[c] = instrument_.initialCc[c];
    pedal_ = controllers_[64] >= 0.5f;
    advanceEpoch();
}

void SfzSynth::push(const Event& e)
{
    if (eventCount_ >= kEventCapacity)
        return;
    // Kept in delay order; equal delays keep their arrival order.
    int at = eventCount_;
    while (at > 0 && events_[size_t(at - 1)].delay > e.delay) {
        events_[size_t(at)] = events_[size_t(at - 1)];
        --at;
    }
    events_[size_t(at)] = e;
    ++eventCount_;
}

// note_offset and octave_offset move every incoming key; one moved off the
// keyboard plays nothing.
void SfzSynth::noteOn(int delay, int key, int velocity, int channel)
{
    key = (key & 127) + instrument_.noteOffset;
    if (key < 0 || key > 127)
        return;
    push({std::max(delay, 0), kNoteOn, uint8_t(key), uint8_t(velocity & 127), uint8_t(std::clamp(channel, 1, 16)),
          0.0f});
}

void SfzSynth::noteOff(int delay, int key, int velocity, int channel)
{
    key = (key & 127) + instrument_.noteOffset;
    if (key < 0 || key > 127)
        return;
    push({std::max(delay, 0), kNoteOff, uint8_t(key), uint8_t(velocity & 127), uint8_t(std::clamp(channel, 1, 16)),
          0.0f});
}

void SfzSynth::cc(int delay, int number, int value)
{
    hdcc(delay, number, float(std::clamp(value, 0, 127)) / 127.0f);
}

void SfzSynth::hdcc(int delay, int number, float value)
{
    if (number < 0 || number > 127 || !std::isfinite(value))
        return;
    push({std::max(delay, 0), kCc, uint8_t(number), 0, 1, std::clamp(value, 0.0f, 1.0f)});
}

void SfzSynth::pitchWheel(int delay, int value)
{
    push({std::max(delay, 0), kBend, 0, 0, 1, float(std::clamp(value, -8192, 8191))});
}

void SfzSynth::allSoundOff()
{
    for (Voice& v : voices_) {
        v.shape.amp.stop();
        releaseStream(v);
    }
    // No key counts as held any more: first, legato and sw_down start afresh.
    std::fill(std::begin(keyDown_), std::end(keyDown_), false);
    std::fill(std::begin(pendingRelease_), std::end(pendingRelease_), false);
}

int64_t SfzSynth::streamBytes() const
{
    int64_t bytes = streamer_.ringBytes();
    std::vector<const SampleData*> counted;
    for (const PlayRegion& p : regions_)
        if (p.sample && p.sample->stream &&
            std::find(counted.begin(), counted.end(), p.sample.get()) == counted.end()) {
            counted.push_back(p.sample.get());
            bytes += int64_t((p.sample->left.size() + p.sample->right.size()) * sizeof(float));
        }
    return bytes;
}

void SfzSynth::claimStream(Voice& v, const SampleData& s)
{
    // From just before the end of the preload (the four-point reads that
    // straddle it), or from where a voice starts past it.
    const int64_t at = int64_t(v.position) - 1;
    v.streamFrom = std::clamp<int64_t>(std::max(s.preloaded - SampleData::kPad, at), 0, s.frames);
    v.streamClaim = streamer_.claim(slotOf(v), s, v.streamFrom);
    v.streaming = true;
}

void SfzSynth::releaseStream(Voice& v)
{
    if (!v.streaming)
        return;
    streamer_.release(slotOf(v));
    v.streaming = false;
}

void SfzSynth::preloadRegions(SampleStore& store, std::vector<PlayRegion>& regions, const Instrument& instrument,
                              LoadResult& result)
{
    const auto loops = [](const Region& r, const SampleData& s) {
        const LoopSpan loop = loopSpan(r, s);
        return (r.loopMode == LoopMode::Continuous || r.loopMode == LoopMode::Sustain) && loop.end - loop.start >= 1;
    };
    for (const PlayRegion& p : regions) {
        if (!p.sample || !p.sample->stream)
            continue;
        const Region& r = p.region;
        // The furthest a voice can start: the offset with its random and
        // controller parts at their largest.
        double offset = double(r.offset) + double(r.offsetRandom);
        for (const CcModulation& m : r.ccMods)
            if (m.target == CcTarget::Offset) {
                const Curve& curve = instrument.curves[m.curve];
                const auto [lo, hi] = std::minmax_element(curve.begin(), curve.end());
                offset += std::max(0.0, double(m.amount) * double(m.amount >= 0.0f ? *hi : *lo));
            }
        store.preloadAtLeast(*p.sample, int64_t(std::min(offset, 9.0e15)) + kPreloadFrames);
        if (loops(r, *p.sample))
            store.preloadAtLeast(*p.sample, loopSpan(r, *p.sample).end);
    }
    store.finishPreloads(wholePreloadBytes_, extraPreloadBytes_);
    for (PlayRegion& p : regions) {
        Region& r = p.region;
        if (!p.sample || !p.sample->stream || !loops(r, *p.sample) || loopSpan(r, *p.sample).end <= p.sample->preloaded)
            continue;
        r.loopMode = LoopMode::NoLoop;
        if (result.diagnostics.size() < kMaxDiagnostics)
            result.diagnostics.push_back(
                {{}, 0, "the loop of \"" + r.sample + "\" lies past what the load may preload: played without it"});
    }
}

int SfzSynth::activeVoices() const
{
    int n = 0;
    for (const Voice& v : voices_)
        n += v.active() ? 1 : 0;
    return n;
}

void SfzSynth::apply(const Event& e)
{
    ++eventsApplied_;
    now_ = clock_ + uint64_t(e.delay);
    noteAge_ = nextAge_;
    switch (e.kind) {
    case kNoteOn:
        if (e.b == 0)
            releaseKey(e.a, e.channel);
        else
            startNote(e.a, e.b, e.channel);
        break;
    case kNoteOff:
        releaseKey(e.a, e.channel);
        break;
    case kCc:
        setController(e.a, e.value);
        break;
    case kBend:
        bendValue_ = int(e.value);
        bend_ = e.value / 8191.0f;
        break;
    }
}

float SfzSynth::random()
{
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return float(rng_ >> 40) / 16777216.0f;
}

void SfzSynth::setController(int number, float value)
{
    switch (number) {
    case 120:
    case 123:
        allSoundOff();
        return;
    case 121:
        resetControllers();
        bend_ = 0.0f;
        bendValue_ = 0;
        return;
    default: {
        const float before = controllers_[number];
        controllers_[number] = value;
        advanceEpoch();
        if (startsRegions_[number])
            triggerByController(number, before, value);
        if (number == 64 && pedal_ != (value >= 0.5f)) {
            pedal_ = value >= 0.5f;
            if (!pedal_) {
                for (Voice& v : voices_)
                    if (v.active() && v.sustained)
                        enterRelease(v);
                for (int k = 0; k < 128; ++k)
                    if (pendingRelease_[k]) {
                        pendingRelease_[k] = false;
                        releaseTriggers(k, true);
                    }
            }
        }
    }
    }
}

void SfzSynth::triggerByController(int cc, float before, float after)
{
    const auto inside = [](const CcRange& c, float value) {
        const int v = int(std::lround(value * 127.0f));
        return v >= c.lo && v <= c.hi;
    };
    const float chance = random();
    for (PlayRegion& play : regions_) {
        const Region& r = play.region;
        if (!r.ccTriggered || r.onCc.cc != cc || inside(r.onCc, before) || !inside(r.onCc, after))
            continue;
        // Whatever its key range (hikey=-1 keeps it off the keyboard), at its pitch centre.
        if (matches(play, r.pitchKeycenter, 127, r.lochan, chance, false))
            startVoice(play, r.pitchKeycenter, 127, 0.0f, true);
    }
}

bool SfzSynth::matches(PlayRegion& play, int key, int velocity, int channel, float chance, bool byKey)
{
    const Region& r = play.region;
    if ((byKey && (key < r.lokey || key > r.hikey)) || velocity < r.lovel || velocity > r.hivel || channel < r.lochan ||
        channel > r.hichan || bendValue_ < r.lobend || bendValue_ > r.hibend || chance < r.lorand || chance >= r.hirand)
        return false;
    for (const CcRange& c : r.ccRanges) {
        const int value = int(std::lround(controllers_[c.cc] * 127.0f));
        if (value < c.lo || value > c.hi)
            return false;
    }
    if (r.swLast >= 0 && lastSwitch_ != r.swLast)
        return false;
    if ((r.swLolast >= 0 || r.swHilast >= 0) &&
        (lastSwitch_ < (r.swLolast >= 0 ? r.swLolast : r.swHilast) || lastSwitch_ > std::max(r.swLolast, r.swHilast)))
        return false;
    if ((r.swDown >= 0 && !keyDown_[r.swDown]) || (r.swUp >= 0 && keyDown_[r.swUp]) ||
        (r.swPrevious >= 0 && previousKey_ != r.swPrevious))
        return false;
    if (r.seqLength > 1 || r.seqPosition > 1) {
        // Every match moves the region's round robin on, whether it plays or not.
        const int position = int(play.seqCounter++ % uint32_t(r.seqLength)) + 1;
        if (position != r.seqPosition)
            return false;
    }
    return true;
}

void SfzSynth::startNote(int key, int velocity, int channel)
{
    bool othersHeld = false;
    for (int k = 0; k < 128; ++k)
        othersHeld = othersHeld || (keyDown_[k] && k != key);
    keyDown_[key] = true;
    keyVelocity_[key] = uint8_t(velocity);
    keyChannel_[key] = uint8_t(channel);
    keyOnFrame_[key] = now_;
    pendingRelease_[key] = false;
    if (switchKey_[key])
        lastSwitch_ = key;
    const float chance = random();
    for (PlayRegion& play : regions_) {
        const Region& r = play.region;
        const bool attack = r.trigger == Trigger::Attack || (r.trigger == Trigger::First && !othersHeld) ||
                            (r.trigger == Trigger::Legato && othersHeld);
        if (attack && !r.ccTriggered && matches(play, key, velocity, channel, chance))
            startVoice(play, key, r.swVelPrevious && previousVelocity_ > 0 ? previousVelocity_ : velocity, 0.0f,
                       r.loopMode == LoopMode::OneShot || r.count > 0);
    }
    previousKey_ = key;
    previousVelocity_ = velocity;
}

void SfzSynth::releaseTriggers(int key, bool pedalReleased)
{
    const int velocity = keyVelocity_[key];
    const double held = double(now_ - keyOnFrame_[key]) / sampleRate_;
    const float chance = random();
    for (PlayRegion& play : regions_) {
        const Region& r = play.region;
        const bool fires = pedalReleased
                               ? r.trigger == Trigger::Release
                               : r.trigger == Trigger::ReleaseKey || (r.trigger == Trigger::Release && !pedal_);
        if (fires && !r.ccTriggered && matches(play, key, velocity, keyChannel_[key], chance))
            startVoice(play, key, velocity, float(-double(r.rtDecay) * held), true);
    }
}

void SfzSynth::limitPolyphony(const Region& r, int key, int velocity)
{
    if (r.polyphony <= 0 && r.notePolyphony <= 0)
        return;
    int inGroup = 0, onKey = 0;
    Voice* oldest = nullptr;
    Voice* oldestOnKey = nullptr;
    for (Voice& v : voices_) {
        if (!v.active() || v.released() || v.age >= noteAge_ || v.play->region.group != r.group)
            continue;
        ++inGroup;
        if (oldest == nullptr || v.age < oldest->age)
            oldest = &v;
        // With the self-mask a note ends only notes of its key no louder than itself.
        if (v.key == key && (!r.noteSelfmask || v.velocity <= velocity)) {
            ++onKey;
            if (oldestOnKey == nullptr || v.age < oldestOnKey->age)
                oldestOnKey = &v;
        }
    }
    if (r.notePolyphony > 0 && onKey >= r.notePolyphony && oldestOnKey != nullptr)
        turnOff(*oldestOnKey);
    else if (r.polyphony > 0 && inGroup >= r.polyphony && oldest != nullptr)
        turnOff(*oldest);
}

void SfzSynth::turnOff(Voice& v)
{
    const Region& r = v.play->region;
    switch (r.offMode) {
    case OffMode::Fast:
        releaseFast(v);
        return;
    case OffMode::Normal:
        enterRelease(v);
        return;
    case OffMode::Time:
        v.shape.releaseOver(double(v.elapsed) / sampleRate_, r.offTime);
        return;
    }
}

namespace {

// Position of `x` through a fade from lo to hi, shaped by `curve`.
float fadeIn(int x, int lo, int hi, XfCurve curve)
{
    if (x <= lo)
        return lo >= hi ? 1.0f : 0.0f;
    if (x >= hi)
        return 1.0f;
    const float t = float(x - lo) / float(hi - lo);
    return curve == XfCurve::Power ? std::sqrt(t) : t;
}

float fadeOut(int x, int lo, int hi, XfCurve curve)
{
    if (x >= hi)
        return lo >= hi ? 1.0f : 0.0f;
    if (x <= lo)
        return 1.0f;
    const float t = float(hi - x) / float(hi - lo);
    return curve == XfCurve::Power ? std::sqrt(t) : t;
}

// The amplitude a velocity gives: the region's curve points (velocity 0 at 0
// and 127 at 1 unless given), else amp_veltrack's blend of 1 and velocity
// squared (of the velocity turned round for a negative track).
float velocityGain(const Region& r, int velocity)
{
    if (!r.velcurve.empty()) {
        int loV = 0, hiV = 127;
        float loG = 0.0f, hiG = 1.0f;
        for (const VelocityPoint& p : r.velcurve) {
            if (p.velocity <= velocity && p.velocity >= loV) {
                loV = p.velocity;
                loG = p.gain;
            }
            if (p.velocity >= velocity && p.velocity <= hiV) {
                hiV = p.velocity;
                hiG = p.gain;
            }
        }
        return hiV == loV ? loG : loG + (hiG - loG) * float(velocity - loV) / float(hiV - loV);
    }
    const float track = r.ampVeltrack / 100.0f;
    const float v = float(track >= 0.0f ? velocity : 127 - velocity) / 127.0f;
    return 1.0f - std::fabs(track) * (1.0f - v * v);
}

// A stereo sample's width: 100 % keeps its channels, 0 folds them to the
// middle, -100 swaps them. Under SFZ laws each output channel takes its own
// side and the other at constant power (the sine and cosine of (width + 100)
// / 200 x 90 degrees: 0 sums both at -3 dB); under a bank's laws linearly
// (-6 dB).
void widthGains(float width, Laws laws, float& same, float& cross)
{
    const double w = double(width) / 100.0;
    if (laws == Laws::Sfz) {
        const double angle = (w + 1.0) * std::numbers::pi / 4.0;
        same = float(std::sin(angle));
        cross = float(std::cos(angle));
    } else {
        same = float((1.0 + w) * 0.5);
        cross = 1.0f - same;
    }
}

} // namespace

void SfzSynth::startVoice(const PlayRegion& play, int key, int velocity, float extraDb, bool ignoresKey)
{
    const Region& r = play.region;
    // Regions of this same note never turn each other off (the two halves of
    // a stereo pair share their group).
    if (r.group != 0)
        for (Voice& v : voices_)
            if (v.active() && v.age < noteAge_ && v.play->region.offBy == r.group)
                turnOff(v);
    if (!play.sample)
        return;
    limitPolyphony(r, key, velocity);
    // A free voice, else the oldest released one, else the oldest.
    Voice* target = nullptr;
    for (int i = 0; i < numVoices_; ++i) {
        Voice& c = voices_[size_t(i)];
        if (!c.active()) {
            target = &c;
            break;
        }
        if (target == nullptr || (c.released() && !target->released()) ||
            (c.released() == target->released() && c.age < target->age))
            target = &c;
    }
    Voice& v = *target;
    releaseStream(v);
    v = Voice{};
    v.play = &play;
    v.key = key;
    v.velocity = velocity;
    v.age = nextAge_++;
    v.ignoresKey = ignoresKey;
    const SampleData& s = *play.sample;
    v.endFrame = r.end < 0 ? s.frames : std::min(r.end + 1, s.frames);
    v.loopsLeft = r.count > 0 ? r.count - 1 : -1;
    const double offset =
        double(r.offset) + double(random()) * double(r.offsetRandom) + double(ccSum(r, CcTarget::Offset));
    v.position = std::clamp(std::round(offset), 0.0, double(std::max<int64_t>(v.endFrame - 1, 0)));
    v.wait = std::llround((double(r.delay) + double(random()) * double(r.delayRandom)) * sampleRate_);
    v.noteCents = r.pitchVeltrack * float(velocity) / 127.0f + (random() * 2.0f - 1.0f) * r.pitchRandom;
    const float db = r.volume + r.ampKeytrack * float(key - r.ampKeycenter) + random() * r.ampRandom + extraDb;
    v.baseGain = velocityGain(r, velocity) * r.amplitude / 100.0f * float(std::pow(10.0, double(db) / 20.0)) *
                 fadeIn(key, r.xfinLokey, r.xfinHikey, r.xfKeycurve) *
                 fadeOut(key, r.xfoutLokey, r.xfoutHikey, r.xfKeycurve) *
                 fadeIn(velocity, r.xfinLovel, r.xfinHivel, r.xfVelcurve) *
                 fadeOut(velocity, r.xfoutLovel, r.xfoutHivel, r.xfVelcurve);
    v.stereoImage = !s.right.empty() && r.width != 100.0f;
    if (v.stereoImage)
        widthGains(r.width, r.shape.laws, v.widthSame, v.widthCross);
    if (s.stream)
        claimStream(v, s);
    v.shape.start(r.shape, key, velocity, controllers_, sampleRate_);
    v.followedEpoch = ccEpoch_;
}

void SfzSynth::releaseKey(int key, int channel)
{
    if (!keyDown_[key])
        return;
    keyDown_[key] = false;
    keyChannel_[key] = uint8_t(channel);
    for (Voice& v : voices_)
        if (v.active() && !v.released() && !v.ignoresKey && v.key == key) {
            if (pedal_)
                v.sustained = true;
            else
                enterRelease(v);
        }
    releaseTriggers(key, false);
    if (pedal_)
        pendingRelease_[key] = true;
}

void SfzSynth::enterRelease(Voice& v)
{
    v.shape.release(double(v.elapsed) / sampleRate_);
}

void SfzSynth::releaseFast(Voice& v)
{
    v.shape.releaseWithin(double(v.elapsed) / sampleRate_, kOffByRelease);
}

void SfzSynth::sumControllers(Voice& v) const
{
    const Region& r = v.play->region;
    v.ccVolumeDb = ccSum(r, CcTarget::Volume) + ccSum(r, CcTarget::Gain);
    float gain = 1.0f;
    for (const CcModulation& m : r.ccMods)
        if (m.target == CcTarget::Amplitude)
            gain *= m.amount / 100.0f * curveAt(instrument_.curves[m.curve], controllers_[m.cc]);
    if (engineCc_[7])
        gain *= controllers_[7] * controllers_[7];
    if (engineCc_[11])
        gain *= controllers_[11] * controllers_[11];
    for (const CcCrossfade& f : r.ccCrossfades) {
        const int value = int(std::lround(controllers_[f.cc] * 127.0f));
        gain *= fadeIn(value, f.inLo, f.inHi, r.xfCccurve) * fadeOut(value, f.outLo, f.outHi, r.xfCccurve);
    }
    v.ccGain = gain;
    // A stereo sample's pan and position both move its image.
    v.ccPan = r.pan + ccSum(r, CcTarget::Pan) + (v.play->sample && !v.play->sample->right.empty() ? r.position : 0.0f);
    if (engineCc_[10])
        v.ccPan += (controllers_[10] * 2.0f - 1.0f) * 100.0f;
    v.controllersAt = ccEpoch_;
}

float SfzSynth::ccSum(const Region& r, CcTarget target) const
{
    float sum = 0.0f;
    for (const CcModulation& m : r.ccMods)
        if (m.target == target)
            sum += m.amount * curveAt(instrument_.curves[m.curve], controllers_[m.cc]);
    return sum;
}

void SfzSynth::renderBlock(float* left, float* right, int frames)
{
    if (left == nullptr || right == nullptr || frames <= 0)
        return;
    int next = 0;
    int done = 0;
    while (done < frames) {
        while (next < eventCount_ && events_[size_t(next)].delay <= done)
            apply(events_[size_t(next++)]);
        int end = std::min(frames, done + maxBlock_);
        if (next < eventCount_)
            end = std::min(end, events_[size_t(next)].delay);
        const int n = end - done;
        Sends to{};
        for (int b = 0; b < 3; ++b) {
            EffectBus& bus = buses_[b];
            if (bus.left.empty() || (b > 0 && !bus.present))
                continue;
            std::fill_n(bus.left.data(), n, 0.0f);
            std::fill_n(bus.right.data(), n, 0.0f);
            to.left[b] = bus.left.data();
            to.right[b] = bus.right.data();
        }
        if (to.left[0] == nullptr) { // never prepared
            std::fill(left + done, left + end, 0.0f);
            std::fill(right + done, right + end, 0.0f);
            done = end;
            continue;
        }
        for (Voice& v : voices_)
            if (v.active()) {
                renderVoice(v, to, n);
                if (!v.active())
                    releaseStream(v);
            }
        // The main bus plays at its direct gain even without an <effect> block.
        const float mainGain = buses_[0].present ? buses_[0].gainToMain : 1.0f;
        for (int b = 0; b < 3; ++b) {
            EffectBus& bus = buses_[b];
            const float gain = b == 0 ? mainGain : bus.gainToMain;
            if (to.left[b] == nullptr || (b > 0 && gain == 0.0f))
                continue;
            const float* in[2] = {bus.left.data(), bus.right.data()};
            float* const out[2] = {bus.left.data(), bus.right.data()};
            for (auto& effect : bus.effects)
                effect->process(in, out, unsigned(n));
            for (int i = 0; i < n; ++i) {
                const float l = bus.left[size_t(i)] * gain;
                const float r = bus.right[size_t(i)] * gain;
                left[done + i] = b == 0 ? l : left[done + i] + l;
                right[done + i] = b == 0 ? r : right[done + i] + r;
            }
        }
        done = end;
    }
    // Events later than the block apply at its end.
    while (next < eventCount_)
        apply(events_[size_t(next++)]);
    eventCount_ = 0;
    clock_ += uint64_t(frames);
}

void SfzSynth::renderVoice(Voice& v, const Sends& to, int frames)
{
    int done = 0;
    if (v.wait > 0) {
        done = int(std::min<int64_t>(v.wait, frames));
        v.wait -= done;
    }
    while (done < frames && v.active()) {
        const int toGrid = kControlFrames - int(v.elapsed % kControlFrames);
        const int n = std::min(frames - done, toGrid);
        // A segment starts at the voice's grid or at an event, never where a
        // host block happens to end: the take is the same in any blocks.
        const bool starts = toGrid == kControlFrames || v.eventsSeen != eventsApplied_;
        if (starts)
            updateControls(v, toGrid);
        Sends at{};
        for (int b = 0; b < 3; ++b)
            if (to.left[b] != nullptr) {
                at.left[b] = to.left[b] + done;
                at.right[b] = to.right[b] + done;
            }
        renderChunk(v, at, n, starts);
        v.elapsed += n;
        done += n;
    }
}

void SfzSynth::updateControls(Voice& v, int length)
{
    const Region& r = v.play->region;
    const SampleData& s = *v.play->sample;
    // The LFOs move on over the segment that ends here, at its rates.
    if (v.elapsed > v.segmentStart)
        v.shape.advance(double(v.segmentStart) / sampleRate_, int(v.elapsed - v.segmentStart));
    if (v.followedEpoch != ccEpoch_) {
        v.shape.follow(controllers_);
        v.followedEpoch = ccEpoch_;
    }
    v.shape.control(double(v.elapsed) / sampleRate_);

    // A smoothed sum moves a step of a one-pole glide per segment and holds
    // where the glide stands at the segment's grid end; a voice starts at its
    // sums. An event that ends a segment early finds the glide where it stood
    // at the event's frame.
    const auto glide = [this](float from, float target, float seconds, int64_t frames) {
        if (from == target || std::isnan(from) || seconds <= 0.0f)
            return target;
        const float to = target + (from - target) * std::exp(-float(frames) / (seconds * float(sampleRate_)));
        return std::fabs(to - target) < 1e-5f ? target : to;
    };
    const bool cut = v.elapsed != v.segmentEnd;
    const int64_t ran = v.elapsed - v.segmentStart;
    const auto reached = [&](float& from, float held, float target, float seconds) {
        from = cut ? glide(from, target, seconds, ran) : held;
    };
    reached(v.fromVolumeDb, v.heardVolumeDb, v.ccVolumeDb, r.smoothVolume);
    reached(v.fromGain, v.heardGain, v.ccGain, r.smoothAmplitude);
    reached(v.fromPan, v.heardPan, v.ccPan, r.smoothPan);
    if (v.controllersAt != ccEpoch_)
        sumControllers(v);
    v.heardVolumeDb = glide(v.fromVolumeDb, v.ccVolumeDb, r.smoothVolume, length);
    v.heardGain = glide(v.fromGain, v.ccGain, r.smoothAmplitude, length);
    v.heardPan = glide(v.fromPan, v.ccPan, r.smoothPan, length);

    const double gainDb = double(v.heardVolumeDb) + v.shape.gainDb();
    if (gainDb != v.gainDb) {
        v.gainDb = gainDb;
        v.gainFactor = std::pow(10.0, gainDb / 20.0);
    }
    const float gain = v.baseGain * float(v.gainFactor) * v.heardGain;
    const float pan = v.heardPan;
    if (pan != v.pan) {
        v.pan = pan;
        const double angle = (std::clamp(double(pan), -100.0, 100.0) + 100.0) / 200.0 * std::numbers::pi / 2.0;
        v.panL = float(std::numbers::sqrt2 * std::cos(angle));
        v.panR = float(std::numbers::sqrt2 * std::sin(angle));
    }
    v.gainL = gain * v.panL;
    v.gainR = gain * v.panR;
    double bend = double(bend_) * double(bend_ >= 0.0f ? r.bendUp : -r.bendDown);
    if (r.bendStep > 1.0f)
        bend = std::round(bend / double(r.bendStep)) * double(r.bendStep);
    const double cents = double(v.key - r.pitchKeycenter) * double(r.pitchKeytrack) + r.transpose * 100.0 +
                         double(r.tune) + double(v.noteCents) + bend + v.shape.pitchCents();
    if (cents != v.cents) {
        v.cents = cents;
        v.pitchRatio = std::exp2(cents / 1200.0);
    }
    v.step = s.rate / sampleRate_ * v.pitchRatio;
    // Whether the loop plays holds for the segment: release comes with an event.
    const bool loopMode = r.loopMode == LoopMode::Continuous || r.loopMode == LoopMode::Sustain;
    const LoopSpan loop = loopSpan(r, s);
    const bool validLoop = loopMode && loop.end - loop.start >= 1;
    v.looping = validLoop && (r.loopMode == LoopMode::Continuous || !v.released()) && v.loopsLeft != 0;
    // A stream fade that ran its segment to the end stands at its goal.
    if (!cut)
        v.fade = v.streamGain;
    v.segmentStart = v.elapsed;
    v.segmentEnd = v.elapsed + length;
    v.eventsSeen = eventsApplied_;
}

void SfzSynth::renderChunk(Voice& v, const Sends& to, int frames, bool starts)
{
    float* left = to.left[0];
    float* right = to.right[0];
    float* fx1L = v.play->region.effect1 > 0.0f ? to.left[1] : nullptr;
    float* fx1R = to.right[1];
    float* fx2L = v.play->region.effect2 > 0.0f ? to.left[2] : nullptr;
    float* fx2R = to.right[2];
    const float send1 = v.play->region.effect1 / 100.0f;
    const float send2 = v.play->region.effect2 / 100.0f;
    const PlayRegion& play = *v.play;
    const Region& r = play.region;
    const SampleData& s = *play.sample;
    const double step = v.step;

    const auto [loopStart, loopEnd] = loopSpan(r, s);
    const bool stereo = !s.right.empty();
    // The preload (the whole sample when it does not stream), and past it
    // the voice's ring as far as the readers have filled it.
    const FrameSpan memory{s.left.data(), stereo ? s.right.data() : s.left.data(), -SampleData::kPad,
                           s.stream ? s.preloaded : s.frames + SampleData::kPad};
    const SampleStreamer::Ring ring =
        v.streaming ? streamer_.ring(slotOf(v), v.streamClaim, v.streamFrom) : SampleStreamer::Ring{};
    // The frames from `at` on that one stretch may read: the preload while
    // a four-point read fits in it, else the ring's contiguous run.
    const auto spanAt = [&](int64_t at) {
        if (at + 4 <= memory.end || !v.streaming)
            return memory;
        const int64_t index = at % SampleStreamer::kRingFrames;
        const int64_t run = SampleStreamer::kRingFrames + SampleStreamer::kGuardFrames - index;
        return FrameSpan{ring.left + index, (stereo ? ring.right : ring.left) + index, at,
                         std::min(ring.filled, at + run)};
    };
    // How far reads from `at` on may reach: the preload and the ring meet
    // unless the voice started past the preload.
    const auto readable = [&](int64_t at) {
        if (!v.streaming)
            return memory.end;
        if (v.streamFrom <= memory.end)
            return std::max(memory.end, ring.filled);
        return at >= v.streamFrom ? ring.filled : memory.end;
    };

    const bool looping = v.looping;
    // Positions below this need no wrapped index and no end check.
    const double clear = looping ? double(loopEnd - 2) : double(v.endFrame);

    // The frame index (exclusive) reads reach while the position moves on by
    // `ahead`: two past it for the four-point read, never past the loop's end
    // nor past the end pad.
    const auto reach = [&](double ahead) {
        return std::min(v.position + ahead + 3.0, looping ? double(loopEnd) : double(v.endFrame + 2));
    };
    if (starts) {
        // The whole segment is checked at its start, so that where the host's
        // blocks split it changes nothing.
        const int length = int(v.segmentEnd - v.elapsed);
        const double span = step * double(length);
        const double limit = double(readable(int64_t(v.position) - 1));
        const bool fits = reach(span) <= limit;
        const bool fitsAhead = reach(span + 2.0 * step * kControlFrames) <= limit;
        if (!fits || (!fitsAhead && v.streamGain == 0.0f)) {
            // Not filled yet: wait where the voice is until the next segment.
            v.stalled = true;
            v.streamGain = 0.0f;
            v.fade = 0.0f;
            return;
        }
        v.stalled = false;
        v.streamGain = fitsAhead ? 1.0f : 0.0f;
        v.fadeStep = (v.streamGain - v.fade) / float(length);
    } else if (v.stalled) {
        return;
    }
    float fade = v.fade;
    const float fadeStep = v.fadeStep;

    // The voice's frames, filtered, then times their envelope; mixed into
    // the buses at their gains at the end. A mono sample is read and
    // filtered once for both sides.
    alignas(16) float outL[kControlFrames];
    alignas(16) float outR[kControlFrames];
    alignas(16) float env[kControlFrames];
    float* const outB = stereo ? outR : outL;
    AmpEnvelope& eg = v.shape.amp;
    const ReadStretch readStretch = stereo ? &readSustained<true> : &readSustained<false>;
    // A loop lies in the preload: a looping voice reads memory only.
    FrameSpan span = looping ? memory : spanAt(int64_t(v.position) - 1);
    int produced = 0;
    while (produced < frames) {
        // A sustained stretch clear of the loop's end runs without the
        // per-frame stage, wrap and end checks (the same arithmetic).
        if (eg.stage() == AmpEnvelope::Stage::Sustain && v.position < clear && fadeStep == 0.0f) {
            if (!looping && int64_t(v.position) + 3 > span.end)
                span = spanAt(int64_t(v.position) - 1);
            // Every read of the stretch inside the span: the last position stays below its end - 2.
            const double within = std::floor((double(span.end) - 3.0 - v.position) / step) + 1.0;
            const int n = int(
                std::max(0.0, std::min({double(frames - produced), std::floor((clear - v.position) / step), within})));
            v.position = readStretch(span, v.position, step, n, outL + produced, outR + produced);
            std::fill_n(env + produced, n, float(eg.level()));
            produced += n;
            if (produced >= frames)
                break;
        }
        if (looping && v.position >= double(loopEnd)) {
            v.position -= double(loopEnd - loopStart) *
                          std::floor((v.position - double(loopStart)) / double(loopEnd - loopStart));
            if (v.loopsLeft > 0)
                --v.loopsLeft;
        }
        if (!looping && v.position >= double(v.endFrame)) {
            eg.stop();
            break;
        }
        const double level = eg.next();
        if (eg.stage() == AmpEnvelope::Stage::Off)
            break;
        const int64_t i0 = int64_t(v.position);
        const float t = float(v.position - double(i0));
        int64_t im1 = i0 - 1, i1 = i0 + 1, i2 = i0 + 2;
        if (looping) {
            if (i1 >= loopEnd)
                i1 -= loopEnd - loopStart;
            if (i2 >= loopEnd)
                i2 -= loopEnd - loopStart;
        }
        if (!looping && (im1 < span.from || i2 >= span.end))
            span = spanAt(im1);
        const int64_t o = span.from;
        env[produced] = float(level) * fade;
        fade += fadeStep;
        const float* sl = span.left;
        outL[produced] = hermite(sl[im1 - o], sl[i0 - o], sl[i1 - o], sl[i2 - o], t);
        if (stereo) {
            const float* sr = span.right;
            outR[produced] = hermite(sr[im1 - o], sr[i0 - o], sr[i1 - o], sr[i2 - o], t);
        }
        ++produced;
        v.position += step;
    }
    v.fade = fade;
    if (v.streaming)
        streamer_.follow(slotOf(v), int64_t(v.position) - 1, step);
    if (v.shape.filtered()) {
        v.shape.filter(outL, stereo ? outR : nullptr, produced);
        // Denormal states go at the grid, wherever the host's blocks end.
        if ((v.elapsed + frames) % kControlFrames == 0)
            v.shape.flushFilter();
    }
    for (int i = 0; i < produced; ++i)
        outL[i] *= env[i];
    if (stereo)
        for (int i = 0; i < produced; ++i)
            outR[i] *= env[i];
    if (v.stereoImage) {
        const float same = v.widthSame, cross = v.widthCross;
        for (int i = 0; i < produced; ++i) {
            const float l = outL[i], rr = outR[i];
            outL[i] = l * same + rr * cross;
            outR[i] = rr * same + l * cross;
        }
    }
    const VoiceFrames frames4{outL, outB, produced, v.gainL, v.gainR};
    mixInto(left, right, frames4, 1.0f);
    if (fx1L != nullptr)
        mixInto(fx1L, fx1R, frames4, send1);
    if (fx2L != nullptr)
        mixInto(fx2L, fx2R, frames4, send2);
}

} // namespace ondrel::sfzengine
