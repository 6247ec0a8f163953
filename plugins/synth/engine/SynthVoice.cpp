/*
 * Renders one voice: two oscillators, a sub-oscillator and noise through one or two filters,
 * shaped by envelopes and modulation. Time is divided into segments that end on the engine's grid.
 * beginSegment resolves the modulation at both edges once and stores start values and per-sample
 * steps; renderPiece then follows those ramps for however many samples the caller asks, so the
 * cuts do not change the sound. The LFOs and the modulation envelope are run to the segment's end
 * in advance, which is why noteOn and noteOff have to wind them back to the event's sample.
 */
#include "SynthVoice.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace ysynth {

namespace {

constexpr float kMinStageMs = 0.05f;
constexpr double kNoiseRate = 48000.0;
// Below 6 kHz the noise is drawn eight times a sample rather than at 48 kHz,
// so no sample costs more than eight draws.
constexpr double kMostNoiseDraws = 8.0;
constexpr float kCutoffTrackFactor = 0.0038222559f; // 1 / 261.6256 Hz (middle C)

// Limits to [lo, hi]; NaN lands on lo.
float limit(float v, float lo, float hi)
{
    return std::min(std::max(lo, v), hi);
}

float stageSamples(float ms, double rate)
{
    // The floor also catches zero, negative and NaN times: 0.05 ms is 2.4 samples at 48 kHz.
    return float(double(std::max(kMinStageMs, ms)) * 0.001 * rate);
}

float segmentCoef(float n)
{
    // Multiplied by itself n times this gives 1/1001, so a distance to the target shrinks to about
    // a thousandth over the stage.
    return n > 1.0f ? float(std::pow(1.0 / 1001.0, 1.0 / n)) : float(1.0 / 1001.0);
}

void panGains(float pan, float& left, float& right)
{
    const float p = limit(pan, -1.0f, 1.0f);
    // The centre is exactly 1 on both sides, untouched by rounding. Elsewhere the squares of the
    // two gains add up to 2, so the power stays constant: fully right gives 0 and about 1.414.
    if (p == 0.0f) {
        left = right = 1.0f;
        return;
    }
    const float theta = (p + 1.0f) * 0.5f * std::numbers::pi_v<float> * 0.5f;
    left = std::numbers::sqrt2_v<float> * std::cos(theta);
    right = std::numbers::sqrt2_v<float> * std::sin(theta);
}

} // namespace

void Envelope::prepare(double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    rebuild();
}

void Envelope::setTimes(float attack, float decay, float sustainLevel, float release)
{
    // This runs at the start of each sounding segment, and the early return spares the pow calls
    // while the times stand still.
    if (attack == attackMs && decay == decayMs && sustainLevel == sustain && release == releaseMs)
        return;
    attackMs = attack;
    decayMs = decay;
    sustain = sustainLevel;
    releaseMs = release;
    rebuild();
}

void Envelope::rebuild()
{
    // Over the attack's samples this factor multiplies up to 3/13, the ratio of a distance that
    // falls from 1.3 to 0.3.
    attackCoef = float(std::pow(3.0 / 13.0, 1.0 / std::max(stageSamples(attackMs, sampleRate), 1.0f)));
    decayCoef = segmentCoef(stageSamples(decayMs, sampleRate));
    releaseCoef = segmentCoef(stageSamples(releaseMs, sampleRate));
    const float s = limit(sustain, 0.0f, 1.0f);
    // The target lies slightly below the sustain level, so that the decay reaches the level in its
    // set time. With sustain 0.5 the target is 0.4995: the distance from 1 is 0.5005, and a 1001st
    // of it is 0.0005, which lands on 0.5.
    decayTarget = s - 0.001f * std::max(1.0f - s, 1e-6f);
}

SynthVoice::SynthVoice()
{
    for (auto& o : osc) {
        o.prepare(48000.0);
        o.setUnison(1, 0.0f, 0.0f);
    }
    for (auto& e : env)
        e.prepare(48000.0);
}

void SynthVoice::prepare(double rate, uint32_t voiceSeed)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    for (auto& o : osc)
        o.prepare(sampleRate);
    for (auto& e : env)
        e.prepare(sampleRate);
    for (int c = 0; c < 2; ++c) {
        for (zdpdsp::SvfTpt* f : {&svf1[c], &svf2[c]}) {
            f->prepare(sampleRate);
            f->setCutoff(float(std::min(0.45 * sampleRate, 1000.0)));
        }
        for (zdpdsp::Ladder* l : {&ladder1[c], &ladder2[c]}) {
            l->prepare(sampleRate);
            l->setCompensation(kVoiceLadderCompensation);
        }
    }
    // setFilter skips settings equal to the remembered ones. Forgetting them here keeps
    // coefficients of the old sample rate from being taken as current.
    setting1 = setting2 = FilterSetting{};
    // Noise draws per output sample: 1 at 48 kHz, 0.5 at 96 kHz, and 12 limited to 8 at 4 kHz.
    noiseStep = std::min(kNoiseRate / sampleRate, kMostNoiseDraws);
    lfo.prepare(sampleRate, voiceSeed);
    seed = voiceSeed;
    reset();
}

void SynthVoice::clearFilters(bool second)
{
    for (int c = 0; c < 2; ++c) {
        (second ? svf2 : svf1)[c].reset();
        (second ? ladder2 : ladder1)[c].reset();
    }
}

void SynthVoice::reset()
{
    // The noise restarts from the seed, so a reset voice repeats the same sequence. Zero is
    // replaced because a xorshift generator never leaves it. The LFOs are not touched here;
    // prepare restarts them before it calls reset.
    noiseState = seed * 0xC2B2AE35u + 0x27D4EB2Fu;
    if (noiseState == 0)
        noiseState = 0x9E3779B9u;
    std::fill(std::begin(noiseTaps), std::end(noiseTaps), 0.0f);
    noisePhase = 0.0;
    for (auto& e : env) {
        e.level = 0.0f;
        e.stage = Envelope::kIdle;
    }
    clearFilters(false);
    clearFilters(true);
    usesLadder1 = usesLadder2 = filter2InUse = false;
    subPhase = subIncCurrent = subIncTarget = 0.0f;
    for (auto& o : osc)
        o.reset();
    note = -1;
    velocity = 1.0f;
    firstBlock = false;
    targetsStart = targetsEnd = ModTargets{};
    seg = Segment{};
}

void SynthVoice::noteOn(int n, int vel, bool retrigger, const ModParams& mp, uint64_t now)
{
    if (seg.running && now < seg.end) {
        // The segment ran the LFOs and the modulation envelope ahead to its
        // end: bring them back to this sample, where a new segment begins.
        const int elapsed = int(now - seg.begin);
        // With a segment from 0 to 128 and a note at 40, the saved LFOs advance 40 samples from
        // the segment's start. The envelope copy may already stand past the start after a noteOff,
        // so it steps only from modEnvAt.
        lfo = lfoAtBegin;
        lfo.advance(mp, elapsed);
        env[1] = modEnv;
        for (uint64_t t = modEnvAt; t < now; ++t)
            env[1].step();
    }
    // An end of 0 makes the next render begin a new segment at this sample.
    seg.end = 0;
    note = n;
    velocity = limit(float(vel) / 127.0f, 0.0f, 1.0f);
    // Equal temperament from note 69 at 440 Hz: note 57 gives 220 Hz.
    noteHz = 440.0f * std::exp2((float(n) - 69.0f) / 12.0f);
    // A fresh voice starts from zeroed levels and filters. A retriggered one keeps them and
    // attacks from its present level, since a jump would click.
    if (!retrigger) {
        for (auto& o : osc)
            o.resetPhases();
        subPhase = 0.0f;
        clearFilters(false);
        clearFilters(true);
        for (auto& e : env)
            e.level = 0.0f;
    }
    for (auto& e : env)
        e.noteOn();
    // This must follow the rewind above, which would otherwise overwrite the restarted phase.
    lfo.retrigger(mp);
    firstBlock = true;
}

void SynthVoice::noteOff(uint64_t now)
{
    // These two envelopes step sample by sample as the audio is rendered, so they already stand at
    // this sample and can be released directly.
    env[0].noteOff();
    env[2].noteOff();
    if (!seg.running || now >= seg.end) {
        env[1].noteOff();
        return;
    }
    // The modulation envelope already stands at the segment's end: step it
    // there again, released at this sample, so its release starts on time.
    for (; modEnvAt < now; ++modEnvAt)
        modEnv.step();
    // Saved in its released state together with modEnvAt, so another event in the same segment
    // continues from here. The segment's ramps stay as resolved; the release is heard from the
    // next segment on. For a segment from 0 to 128 released at 40, the envelope is stepped 88 more
    // times below.
    modEnv.noteOff();
    env[1] = modEnv;
    for (uint64_t t = now; t < seg.end; ++t)
        env[1].step();
}

void setVoiceSvf(zdpdsp::SvfTpt& filter, int type, float cutoff, float resonance)
{
    filter.mode = type;
    filter.setCutoff(cutoff);
    filter.setResonance(resonance);
}

double svfMagnitude(const zdpdsp::SvfTpt& filter, double hz)
{
    const double g = std::max(double(filter.g), 1e-9);
    // Frequency on the filter's own warped scale: w is 1 where the tangent equals g, and there all
    // three responses give 1/k. The result holds for hz below half the sample rate, where the
    // tangent is positive and finite.
    const double w = std::tan(std::numbers::pi * hz / filter.sampleRate) / g;
    const double numerator = filter.mode == zdpdsp::SvfTpt::kBandPass   ? w
                             : filter.mode == zdpdsp::SvfTpt::kHighPass ? w * w
                                                                        : 1.0;
    // The floor of 1e-6 keeps the result above zero for a caller that takes its logarithm.
    return std::max(numerator / std::hypot(1.0 - w * w, double(filter.k) * w), 1e-6);
}

void setVoiceLadder(zdpdsp::Ladder& filter, int slope, float cutoff, float resonance)
{
    filter.setMode(slope == 1 ? zdpdsp::Ladder::kThreeStages : zdpdsp::Ladder::kFourStages);
    filter.setCutoff(cutoff);
    filter.setResonance(resonance);
}

double ladderMagnitude(const zdpdsp::Ladder& filter, double hz)
{
    const double g = std::max(double(filter.g), 1e-9);
    const double w = std::tan(std::numbers::pi * hz / filter.sampleRate) / g;
    const int stages = filter.mode == zdpdsp::Ladder::kTwoStages     ? 2
                       : filter.mode == zdpdsp::Ladder::kThreeStages ? 3
                                                                     : 4;
    // Each stage contributes 1/(1 + jw), and the feedback k closes the loop around their product.
    // With four stages at w = 1 the product is -1/4, so k = 2 gives 0.25/0.5 = 0.5 times the input
    // gain, and the peak grows as k nears 4.
    std::complex<double> p = 1.0;
    for (int i = 0; i < stages; ++i)
        p /= std::complex<double>(1.0, w);
    return std::max(std::abs(double(filter.inputGain) * p / (1.0 + double(filter.k) * p)), 1e-6);
}

bool voiceRunsLadder(int type, int slope)
{
    // The ladder serves type 0 alone; the other types stay on the state-variable filter whatever
    // the slope says.
    return type == 0 && slope != 0;
}

void SynthVoice::setFilter(Filter f, int type, int slope, float cutoff, float reso, float w)
{
    const bool ladder = voiceRunsLadder(type, slope);
    // The filter being switched in has stood still since it was last used, so its old state is
    // cleared before it sounds.
    if (ladder != f.usesLadder) {
        for (int c = 0; c < 2; ++c) {
            if (ladder)
                f.ladder[c].reset();
            else
                f.svf[c].reset();
        }
        f.usesLadder = ladder;
    }
    const float fc = cutoff * w;
    const float res = limit(reso, 0.0f, 1.0f);
    const FilterSetting now{ladder, type, slope, fc, res};
    // Unchanged settings leave the coefficients alone, which saves computing them for every
    // segment.
    if (now == f.setting)
        return;
    f.setting = now;
    for (int c = 0; c < 2; ++c) {
        if (ladder)
            setVoiceLadder(f.ladder[c], slope, fc, res);
        else
            setVoiceSvf(f.svf[c], type, fc, res);
    }
}

void SynthVoice::updateBlock(const VoiceParams& vp, const ModParams& mp, const GlobalModState& global, int m)
{
    env[0].setTimes(vp.ampA, vp.ampD, vp.ampS, vp.ampR);
    env[1].setTimes(vp.modA, vp.modD, vp.modS, vp.modR);
    // A linked oscillator 2 follows the amplitude envelope alone, and env[2] is not stepped then.
    if (!vp.osc2Linked)
        env[2].setTimes(vp.osc2A, vp.osc2D, vp.osc2S, vp.osc2R);

    // These copies are what noteOn and noteOff rewind to, so they must be taken before the LFOs
    // and the envelope move.
    lfoAtBegin = lfo;
    modEnv = env[1];
    modEnvAt = seg.begin;
    lfo.advance(mp, m);
    const float envStart = env[1].level;
    for (int i = 0; i < m; ++i)
        env[1].step();
    const float envEnd = env[1].level;

    // Mode 1 takes the engine's LFO values. The voice's own LFOs have advanced all the same, so a
    // switch back finds them in step.
    const bool global1 = mp.lfo[0].mode == 1;
    const bool global2 = mp.lfo[1].mode == 1;
    const ModSources start{global1 ? global.lfo1Start : lfo.startValue[0],
                           global2 ? global.lfo2Start : lfo.startValue[1], envStart, global.wheelStart, global.atStart};
    const ModSources end{global1 ? global.lfo1End : lfo.endValue[0], global2 ? global.lfo2End : lfo.endValue[1], envEnd,
                         global.wheelEnd, global.atEnd};
    resolveMod(mp, start, targetsStart);
    resolveMod(mp, end, targetsEnd);

    const float bend = vp.bendSemitones;
    for (int o = 0; o < 2; ++o) {
        // The oscillators get the value at the segment's end and glide to it from where they
        // stand. Fine is in cents and the rest in semitones: 50 cents and a pitch of 12 make 12.5
        // semitones.
        osc[o].frequency = noteHz * std::exp2((vp.fine[o] * 0.01f + vp.pitch[o] + bend + targetsEnd.pitch) / 12.0f);
        osc[o].position = limit(vp.position[o] + targetsEnd.wave, 0.0f, 1.0f);
        osc[o].setUnison(vp.unison[o], vp.detune[o], vp.spread[o]);
    }
    // The sub-oscillator ignores the oscillators' pitch and fine; beyond
    // Nyquist it would only alias.
    subIncTarget = limit(float(noteHz * std::exp2((bend + targetsEnd.pitch) / 12.0f) * 0.5f / sampleRate), 0.0f, 0.5f);
    // A new note must start on its own pitch and position instead of gliding from those of the
    // note before.
    if (firstBlock) {
        for (auto& o : osc) {
            o.currentFrequency = o.frequency;
            o.currentPosition = o.position;
        }
        subIncCurrent = subIncTarget;
        firstBlock = false;
    }

    // The cutoff multiplier, summed in octaves. Key tracking is 0 at middle C; at full tracking a
    // note one octave higher doubles the cutoff, and notes below 20 Hz track as 20 Hz. The filters
    // hold this value for the whole segment; it is not ramped.
    const float w = std::exp2(vp.keyTrack * std::log2(std::max(noteHz, 20.0f) * kCutoffTrackFactor) +
                              envStart * vp.filterEnvOct + vp.velToCutoffOct * velocity + targetsEnd.cutoff);
    const bool inUse = vp.osc1ToFilter2 || vp.osc2ToFilter2 || vp.subToFilter2 || vp.noiseToFilter2;
    // Filter 2 is not run while nothing feeds it, so whatever it last held is dropped before it is
    // heard again.
    if (inUse && !filter2InUse)
        clearFilters(true);
    filter2InUse = inUse;
    setFilter({svf1, ladder1, usesLadder1, setting1}, vp.type1, vp.slope1, vp.cutoff1, vp.reso1, w);
    if (filter2InUse)
        setFilter({svf2, ladder2, usesLadder2, setting2}, vp.type2, vp.slope2, vp.cutoff2, vp.reso2, w);
}

void SynthVoice::render(float* left, float* right, int n, const VoiceParams& vp, const ModParams& mp,
                        const GlobalModState& global, VoiceScratch& sc, uint64_t now, uint64_t gridEnd)
{
    if (n < 1 || !left || !right)
        return;
    // Calls must follow each other without gaps in now, and a piece must not reach past the
    // segment's end, because the ramps are defined only inside it. The engine meets this by
    // cutting at its grid.
    if (now >= seg.end)
        beginSegment(vp, mp, global, now, gridEnd);
    if (!seg.running)
        return;
    renderPiece(left, right, std::min(n, VoiceScratch::kFrames), int(now - seg.begin), sc);
}

void SynthVoice::beginSegment(const VoiceParams& vp, const ModParams& mp, const GlobalModState& global, uint64_t now,
                              uint64_t gridEnd)
{
    // At least one sample, since the steps below divide by this length, and at most what the
    // scratch buffers hold.
    const int m = int(std::clamp<uint64_t>(gridEnd - now, 1, VoiceScratch::kFrames));
    seg.begin = now;
    seg.end = now + uint64_t(m);
    // A voice silent at a segment's start sits it out whole, so where its
    // state stops does not depend on how the segment was cut.
    seg.running = env[0].stage != Envelope::kIdle;
    if (!seg.running)
        return;
    seg.span = m;
    updateBlock(vp, mp, global, m);

    // Levels beyond the table's ranges are limited here, where they are used,
    // so that no stored value can drive the voice to an infinity.
    const float level1 = limit(vp.level[0], 0.0f, 1.0f);
    const float level2 = limit(vp.level[1], 0.0f, 1.0f);
    seg.fmDepth = limit(vp.fmDepth, 0.0f, 2.0f);
    seg.subLevel = limit(vp.subLevel, 0.0f, 1.0f);
    seg.noiseLevel = limit(vp.noiseLevel, 0.0f, 1.0f);
    const float velToAmp = limit(vp.velToAmp, 0.0f, 1.0f);

    osc[0].table = vp.table[0];
    osc[1].table = vp.table[1];
    // Oscillator 2 is needed when it is heard or when it modulates oscillator 1, so a level of 0
    // does not silence the FM.
    seg.osc2Sounds = osc[1].table && (level2 != 0.0f || seg.fmDepth != 0.0f);
    seg.fm = seg.osc2Sounds && seg.fmDepth != 0.0f;
    // A silent oscillator takes its targets at once, as a rendered one does at
    // the segment's end.
    for (int o = 0; o < 2; ++o) {
        if (o == 0 ? !osc[0].table : !seg.osc2Sounds) {
            osc[o].currentFrequency = osc[o].frequency;
            osc[o].currentPosition = osc[o].position;
        }
    }

    const float span = float(m);
    seg.subIncStep = (subIncTarget - subIncCurrent) / span;
    // velToAmp blends between full level and velocity: 0 ignores the velocity, 1 follows it, and
    // 0.5 at velocity 0.5 gives 0.75.
    seg.velGain = (velToAmp * velocity + 1.0f - velToAmp) * float(vp.voiceGain);
    seg.ampStart = targetsStart.amp;
    seg.ampStep = (targetsEnd.amp - targetsStart.amp) / span;
    float panEnd[2];
    // Sine and cosine are taken at the two edges, and the gains run in a straight line between
    // them.
    panGains(targetsStart.pan, seg.panStart[0], seg.panStart[1]);
    panGains(targetsEnd.pan, panEnd[0], panEnd[1]);
    for (int c = 0; c < 2; ++c)
        seg.panStep[c] = (panEnd[c] - seg.panStart[c]) / span;
    // Mix lowers one side and leaves the other at full level: 0.25 gives oscillator 1 a factor of
    // 0.75 and oscillator 2 a factor of 1, and 1 silences oscillator 1.
    seg.g1Start = level1 * std::min(1.0f, 1.0f - targetsStart.mix);
    seg.g1Step = (level1 * std::min(1.0f, 1.0f - targetsEnd.mix) - seg.g1Start) / span;
    seg.g2Start = level2 * std::min(1.0f, 1.0f + targetsStart.mix);
    seg.g2Step = (level2 * std::min(1.0f, 1.0f + targetsEnd.mix) - seg.g2Start) / span;

    // Copied once per segment, so a change made meanwhile waits for the next one and does not
    // depend on where the host's blocks fall.
    seg.drive1 = vp.drive1;
    seg.makeup1 = vp.makeup1;
    seg.drive2 = vp.drive2;
    seg.makeup2 = vp.makeup2;
    seg.to2Osc1 = vp.osc1ToFilter2;
    seg.to2Osc2 = vp.osc2ToFilter2;
    seg.to2Sub = vp.subToFilter2;
    seg.to2Noise = vp.noiseToFilter2;
    seg.serial = vp.serial;
    seg.linked = vp.osc2Linked;
}

void SynthVoice::renderPiece(float* left, float* right, int m, int offset, VoiceScratch& sc)
{
    const int span = seg.span;
    const bool last = offset + m >= span;
    if (seg.osc2Sounds) {
        // Oscillator 2 goes first because oscillator 1 reads its output as the FM signal, averaged
        // to mono.
        osc[1].render(sc.osc2Left, sc.osc2Right, m, nullptr, 0.0f, offset, span);
        if (seg.fm)
            for (int i = 0; i < m; ++i)
                sc.fm[i] = 0.5f * (sc.osc2Left[i] + sc.osc2Right[i]);
    } else {
        std::fill(sc.osc2Left, sc.osc2Left + m, 0.0f);
        std::fill(sc.osc2Right, sc.osc2Right + m, 0.0f);
    }
    if (osc[0].table) {
        osc[0].render(sc.osc1Left, sc.osc1Right, m, seg.fm ? sc.fm : nullptr, seg.fm ? seg.fmDepth : 0.0f, offset,
                      span);
    } else {
        std::fill(sc.osc1Left, sc.osc1Left + m, 0.0f);
        std::fill(sc.osc1Right, sc.osc1Right + m, 0.0f);
    }
    const float noiseLevel = seg.noiseLevel;
    if (noiseLevel != 0.0f) {
        uint32_t x = noiseState;
        float p0 = noiseTaps[0], p1 = noiseTaps[1], p2 = noiseTaps[2], p3 = noiseTaps[3];
        double phase = noisePhase;
        for (int i = 0; i < m; ++i) {
            phase += noiseStep;
            // Each whole step of the phase draws a new random value and shifts the four taps. The
            // fraction left over places the output between the middle two.
            while (phase >= 1.0) {
                phase -= 1.0;
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                p0 = p1;
                p1 = p2;
                p2 = p3;
                // The upper 24 bits scaled by 2^-23 cover 0 up to just below 2, so the tap lies in
                // -1 up to just below 1.
                p3 = float(x >> 8) * 0x1p-23f - 1.0f;
            }
            const float t = float(phase);
            // A cubic through the four taps that gives p1 at t = 0 and p2 at t = 1, so the noise
            // runs on smoothly when the taps shift.
            const float y = ((((p3 - p0) * 0.5f + 1.5f * (p1 - p2)) * t + p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) * t +
                             (p2 - p0) * 0.5f) *
                                t +
                            p1;
            sc.noise[i] = y * noiseLevel;
        }
        // The generator worked on local copies; without storing them the next piece would repeat
        // this noise.
        noiseState = x;
        noiseTaps[0] = p0;
        noiseTaps[1] = p1;
        noiseTaps[2] = p2;
        noiseTaps[3] = p3;
        noisePhase = phase;
    } else {
        std::fill(sc.noise, sc.noise + m, 0.0f);
    }

    // Mono per-sample terms: sub-oscillator, amplitude gain, oscillator 2's envelope.
    float sub[VoiceScratch::kFrames];
    float gain[VoiceScratch::kFrames];
    float env2[VoiceScratch::kFrames];
    const float subLevel = seg.subLevel;
    const float incStep = seg.subIncStep;
    const float velGain = seg.velGain;
    const float ampStart = seg.ampStart, ampStep = seg.ampStep;
    const bool linked = seg.linked;
    for (int i = 0; i < m; ++i) {
        if (subLevel > 0.0f) {
            subPhase += subIncCurrent;
            // The increment is at most 0.5, so one subtraction brings the phase back below 1.
            if (subPhase >= 1.0f)
                subPhase -= 1.0f;
            sub[i] = std::sin(2.0f * std::numbers::pi_v<float> * subPhase) * subLevel;
            subIncCurrent += incStep;
        } else {
            sub[i] = 0.0f;
        }
        env2[i] = linked ? 1.0f : env[2].step();
        // offset + i counts from the segment's start, so a segment rendered in several pieces
        // follows the same ramp as one rendered whole. The envelope steps on every sample, even
        // where the sources are silent.
        gain[i] = (ampStart + ampStep * float(offset + i)) * env[0].step() * velGain;
    }
    // Landing on the target removes the rounding of the summed steps, and moves a silent
    // sub-oscillator along with the note.
    if (last)
        subIncCurrent = subIncTarget;

    const float g1Start = seg.g1Start, g1Step = seg.g1Step;
    const float g2Start = seg.g2Start, g2Step = seg.g2Step;
    const float drive1 = seg.drive1, makeup1 = seg.makeup1;
    const float drive2 = seg.drive2, makeup2 = seg.makeup2;
    const bool to2Osc1 = seg.to2Osc1, to2Osc2 = seg.to2Osc2;
    const bool to2Sub = seg.to2Sub, to2Noise = seg.to2Noise;
    const bool serial = seg.serial;
    // Negating the comparison counts a NaN drive as no drive, as the general path below does.
    if (!filter2InUse && !(drive1 > 0.0f) && !usesLadder1) {
        // The usual patch: one state-variable filter per channel and no
        // drive. Both channels in one pass, so that their filters' chains
        // overlap, with the filters held in locals rather than in memory.
        zdpdsp::SvfTpt fl = svf1[0], fr = svf1[1];
        const float panStartL = seg.panStart[0], panStartR = seg.panStart[1];
        const float panStepL = seg.panStep[0], panStepR = seg.panStep[1];
        for (int i = 0; i < m; ++i) {
            const float fi = float(offset + i);
            const float g1 = g1Start + g1Step * fi;
            const float g2 = g2Start + g2Step * fi;
            const float common = sub[i] + sc.noise[i];
            const float xl = common + sc.osc1Left[i] * g1 + sc.osc2Left[i] * g2 * env2[i];
            const float xr = common + sc.osc1Right[i] * g1 + sc.osc2Right[i] * g2 * env2[i];
            left[i] += fl.process(xl) * gain[i] * (panStartL + panStepL * fi);
            right[i] += fr.process(xr) * gain[i] * (panStartR + panStepR * fi);
        }
        // The filter state lived in the locals and has to go back, or the next piece would start
        // from old state and click.
        svf1[0] = fl;
        svf1[1] = fr;
        return;
    }
    for (int c = 0; c < 2; ++c) {
        const float* o1 = c == 0 ? sc.osc1Left : sc.osc1Right;
        const float* o2 = c == 0 ? sc.osc2Left : sc.osc2Right;
        float* out = c == 0 ? left : right;
        zdpdsp::SvfTpt& sv1 = svf1[c];
        zdpdsp::SvfTpt& sv2 = svf2[c];
        zdpdsp::Ladder& la1 = ladder1[c];
        zdpdsp::Ladder& la2 = ladder2[c];
        const float panStart = seg.panStart[c];
        const float panStep = seg.panStep[c];
        for (int i = 0; i < m; ++i) {
            const float fi = float(offset + i);
            const float s1 = o1[i] * (g1Start + g1Step * fi);
            const float s2 = o2[i] * (g2Start + g2Step * fi) * env2[i];
            const float sb = sub[i];
            const float nz = sc.noise[i];
            float y;
            if (!filter2InUse) {
                float x = sb + nz + s1 + s2;
                if (drive1 > 0.0f)
                    x = std::tanh(x * drive1) * makeup1;
                y = usesLadder1 ? la1.process(x) : sv1.process(x);
            } else {
                // Each source feeds exactly one filter: x2 collects those sent to filter 2, and x1
                // takes the rest.
                float x2 =
                    (to2Sub ? sb : 0.0f) + (to2Noise ? nz : 0.0f) + (to2Osc1 ? s1 : 0.0f) + (to2Osc2 ? s2 : 0.0f);
                float x1 =
                    (to2Sub ? 0.0f : sb) + (to2Noise ? 0.0f : nz) + (to2Osc1 ? 0.0f : s1) + (to2Osc2 ? 0.0f : s2);
                if (drive2 > 0.0f)
                    x2 = std::tanh(x2 * drive2) * makeup2;
                const float f2 = usesLadder2 ? la2.process(x2) : sv2.process(x2);
                // In series, filter 2's output joins filter 1's input ahead of its drive, so
                // filter 1 shapes everything. In parallel it is added after filter 1 instead, and
                // in either case it is heard once.
                if (serial)
                    x1 += f2;
                if (drive1 > 0.0f)
                    x1 = std::tanh(x1 * drive1) * makeup1;
                y = (usesLadder1 ? la1.process(x1) : sv1.process(x1)) + (serial ? 0.0f : f2);
            }
            out[i] += y * gain[i] * (panStart + panStep * fi);
        }
    }
}

} // namespace ysynth
