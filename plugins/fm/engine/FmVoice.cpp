/*
 * Turns a patch, key and velocity into 64-sample blocks of integer audio. FmNote::init fixes each
 * operator's envelope and log frequency; per block, prepareBlock steps the envelopes and folds
 * LFO, bend and controllers into the FmOpParams. Self-modulating operators are then rendered for
 * several notes at once into each note's own buffer, which FmCore::render copies when its walk
 * through the algorithm reaches that operator. FmCore::render passes modulation between operators
 * over two buses and is where gainOut and phase move on, so the feedback steps must run before it.
 * Levels and pitches stay logarithmic, 2^24 per octave, until the table lookups.
 */
#include "FmVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ondrelfm {

// In row 0 the first three operators chain through bus 1 and the fourth (0x14) reads it and adds
// into the output. The fifth (0x01) has no add bit, so it overwrites bus 1, and the sixth reads
// that fresh content. The order within a row therefore matters.
const uint8_t kAlgorithms[32][6] = {
    {0xc1, 0x11, 0x11, 0x14, 0x01, 0x14}, {0x01, 0x11, 0x11, 0x14, 0xc1, 0x14}, {0xc1, 0x11, 0x14, 0x01, 0x11, 0x14},
    {0xc1, 0x11, 0x94, 0x01, 0x11, 0x14}, {0xc1, 0x14, 0x01, 0x14, 0x01, 0x14}, {0xc1, 0x94, 0x01, 0x14, 0x01, 0x14},
    {0xc1, 0x11, 0x05, 0x14, 0x01, 0x14}, {0x01, 0x11, 0xc5, 0x14, 0x01, 0x14}, {0x01, 0x11, 0x05, 0x14, 0xc1, 0x14},
    {0x01, 0x05, 0x14, 0xc1, 0x11, 0x14}, {0xc1, 0x05, 0x14, 0x01, 0x11, 0x14}, {0x01, 0x05, 0x05, 0x14, 0xc1, 0x14},
    {0xc1, 0x05, 0x05, 0x14, 0x01, 0x14}, {0xc1, 0x05, 0x11, 0x14, 0x01, 0x14}, {0x01, 0x05, 0x11, 0x14, 0xc1, 0x14},
    {0xc1, 0x11, 0x02, 0x25, 0x05, 0x14}, {0x01, 0x11, 0x02, 0x25, 0xc5, 0x14}, {0x01, 0x11, 0x11, 0xc5, 0x05, 0x14},
    {0xc1, 0x14, 0x14, 0x01, 0x11, 0x14}, {0x01, 0x05, 0x14, 0xc1, 0x14, 0x14}, {0x01, 0x14, 0x14, 0xc1, 0x14, 0x14},
    {0xc1, 0x14, 0x14, 0x14, 0x01, 0x14}, {0xc1, 0x14, 0x14, 0x01, 0x14, 0x04}, {0xc1, 0x14, 0x14, 0x14, 0x04, 0x04},
    {0xc1, 0x14, 0x14, 0x04, 0x04, 0x04}, {0xc1, 0x05, 0x14, 0x01, 0x14, 0x04}, {0x01, 0x05, 0x14, 0xc1, 0x14, 0x04},
    {0x04, 0xc1, 0x11, 0x14, 0x01, 0x14}, {0xc1, 0x14, 0x01, 0x14, 0x04, 0x04}, {0x04, 0xc1, 0x11, 0x14, 0x04, 0x04},
    {0xc1, 0x14, 0x04, 0x04, 0x04, 0x04}, {0xc4, 0x04, 0x04, 0x04, 0x04, 0x04},
};

namespace {

// Indexed by velocity / 2. FmNote::init subtracts 239, so entries from 50 on (velocity 100 and up)
// can raise an operator's level, while smaller ones lower it or leave it unchanged.
constexpr uint8_t kVelocityData[64] = {0,   70,  86,  97,  106, 114, 121, 126, 132, 138, 142, 148, 152, 156, 160, 163,
                                       166, 170, 173, 174, 178, 181, 184, 186, 189, 190, 194, 196, 198, 200, 202, 205,
                                       206, 209, 211, 214, 216, 218, 220, 222, 224, 225, 227, 229, 230, 232, 233, 235,
                                       237, 238, 240, 241, 242, 243, 244, 246, 246, 248, 249, 250, 251, 252, 253, 254};

// The exponential keyboard scaling curve, indexed by key group. Groups can exceed 32, so the index
// is clamped to the last entry before the lookup.
constexpr uint8_t kExpScaleData[33] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   11,  14,  16,  19,  23,  27, 33,
                                       39, 47, 56, 66, 80, 94, 110, 126, 142, 158, 174, 190, 206, 222, 238, 250};

// Hold times, in samples at 44.1 kHz, of an envelope stage that does not move.
constexpr int32_t kStatics[77] = {
    1764000, 1764000, 1411200, 1411200, 1190700, 1014300, 992250, 882000, 705600, 705600, 584325, 507150, 502740,
    441000,  418950,  352800,  308700,  286650,  253575,  220500, 220500, 176400, 145530, 145530, 125685, 110250,
    110250,  88200,   88200,   74970,   61740,   61740,   55125,  48510,  44100,  37485,  31311,  30870,  27562,
    27562,   22050,   18522,   17640,   15435,   14112,   13230,  11025,  9261,   9261,   7717,   6615,   6615,
    5512,    5512,    4410,    3969,    3969,    3439,    2866,   2690,   2249,   1984,   1896,   1808,   1411,
    1367,    1234,    1146,    926,     837,     837,     705,    573,    573,    529,    441,    441};

// Q24 fractions of the amplitude modulation that reach an operator: entry 0 shuts it out and entry
// 3 (2^24) passes it whole.
constexpr int32_t kAmpModSens[4] = {0, 0x424242, 0x6d6d6d, 0x1000000};
constexpr int32_t kPitchModSens[8] = {0, 10, 20, 33, 55, 92, 153, 255};

// Multiples of the rate-dependent pitchEnvUnit, added to or taken from the pitch level once per
// block.
constexpr uint8_t kPitchEnvRate[100] = {
    1,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,   9,   10,  10,  11,  11,
    12,  12,  13,  13,  14,  14,  15,  16,  16,  17,  18,  18,  19,  20,  21,  22,  23,  24,  25,  26,
    27,  28,  30,  31,  33,  34,  36,  37,  38,  39,  41,  42,  44,  46,  47,  49,  51,  53,  54,  56,
    58,  60,  62,  64,  66,  68,  70,  72,  74,  76,  79,  82,  85,  88,  91,  94,  98,  102, 106, 110,
    115, 120, 125, 130, 135, 141, 147, 153, 159, 165, 171, 178, 185, 193, 202, 211, 232, 243, 254, 255};

// One unit is shifted left by 19, which makes it 1/32 octave: entry 0 (-128) is four octaves down
// and entry 50 is zero.
constexpr int8_t kPitchEnvTab[100] = {
    -128, -116, -104, -95, -85, -76, -68, -61, -56, -52, -49, -46, -43, -41, -39, -37, -35, -33, -32, -31,
    -30,  -29,  -28,  -27, -26, -25, -24, -23, -22, -21, -20, -19, -18, -17, -16, -15, -14, -13, -12, -11,
    -10,  -9,   -8,   -7,  -6,  -5,  -4,  -3,  -2,  -1,  0,   1,   2,   3,   4,   5,   6,   7,   8,   9,
    10,   11,   12,   13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,
    30,   31,   32,   33,  34,  35,  38,  40,  43,  46,  49,  53,  58,  65,  73,  82,  92,  103, 115, 127};

// LFO rate in Hz per speed value.
constexpr double kLfoSource[100] = {
    0.062541,  0.125031,  0.312393,  0.43712,   0.62461,   0.750694,  0.93633,   1.125302,  1.249609,  1.436782,
    1.560915,  1.752081,  1.875117,  2.062494,  2.247191,  2.374451,  2.560492,  2.686728,  2.873976,  2.99895,
    3.188013,  3.36984,   3.500175,  3.682224,  3.812065,  4.0008,    4.186202,  4.310716,  4.50126,   4.623209,
    4.814636,  4.93048,   5.121901,  5.315191,  5.434783,  5.617346,  5.750431,  5.946717,  6.062811,  6.248438,
    6.431695,  6.564264,  6.74946,   6.868132,  7.052186,  7.25058,   7.375719,  7.556294,  7.687577,  7.877738,
    7.993605,  8.181967,  8.372405,  8.504848,  8.685079,  8.810573,  8.986341,  9.122423,  9.300595,  9.500285,
    9.607994,  9.798158,  9.950249,  10.117361, 11.251125, 11.384335, 12.562814, 13.676149, 13.904338, 15.092062,
    16.366612, 16.638935, 17.869907, 19.193858, 19.425019, 20.833333, 21.034918, 22.50225,  24.003841, 24.260068,
    25.746653, 27.173913, 27.578599, 29.052876, 30.693677, 31.191516, 32.658393, 34.31709,  34.674064, 36.416606,
    38.197097, 38.550501, 40.387722, 40.749796, 42.625746, 44.326241, 44.883303, 46.772685, 48.590865, 49.261084};

// round(log2(k) * 2^24); entry 0 is one half.
constexpr int32_t coarseMul(int k)
{
    // In log units an octave is an addition of 2^24, so a frequency ratio is applied by adding its
    // entry: k = 2 adds 16777216. The table has 32 entries and no bounds check; the caller masks k
    // with 31.
    constexpr int32_t kTable[32] = {-16777216, 0,        16777216, 26591258, 33554432, 38955489, 43368474, 47099600,
                                    50331648,  53182516, 55732705, 58039632, 60145690, 62083076, 63876816, 65546747,
                                    67108864,  68576247, 69959732, 71268397, 72509921, 73690858, 74816848, 75892776,
                                    76922906,  77910978, 78860292, 79773775, 80654032, 81503396, 82323963, 83117622};
    return kTable[k];
}

} // namespace

// The level restarts from 0 even when the object is reused. rates_, levels_ and the multiplier
// must be set before advance(0), which computes the first stage from them.
void Env::init(const FmTables& tables, const int (&rates)[4], const int (&levels)[4], int outputLevel, int rateScaling)
{
    srMultiplier_ = tables.envRateMultiplier;
    std::copy(rates, rates + 4, rates_);
    std::copy(levels, levels + 4, levels_);
    outputLevel_ = outputLevel;
    rateScaling_ = rateScaling;
    level_ = 0;
    down_ = true;
    active_ = true;
    hold_ = 0;
    advance(0);
}

// Computes a stage's target, direction, step and hold from the current level. Past stage 3 it only
// records the stage, so the level then stays where it is.
void Env::advance(int stage)
{
    stage_ = stage;
    if (stage_ > 3)
        return;
    const int l = levels_[stage_];
    // One unit here is 1/256 octave. Level 99 gives 127 * 32 = 4064, masked to 4032; with
    // outputLevel_ 4064 the target is (8096 - 4256) << 16 = 15 * 2^24, a gain of 2.0 after the
    // lookup's offset of 14. The floor of 4272 leaves 16 << 16, which still falls under kSilent.
    const int actual = std::max(((scaleOutLevel(l) << 5) & ~63) + outputLevel_, 4272);
    target_ = (actual - 4256) << 16;
    rising_ = target_ > level_;
    const int q = std::min(((rates_[stage_] * 41) >> 6) + rateScaling_, 63);
    // A stage with no distance to travel would end at once, so it waits for a time taken from its
    // rate instead. An attack to level 0 waits too, for a twentieth of that time, although its
    // target lies above the starting level.
    if ((stage_ == 0 && l == 0) || target_ == level_) {
        const int t = rates_[stage_] + rateScaling_;
        const int m = std::min(t, 99);
        // Rates beyond the table continue linearly: t = 80 holds (99 - 80) * 20 = 380 samples at
        // 44.1 kHz. At t = 99 or more the hold is zero, and getsample leaves the stage on its next
        // step.
        int64_t h = t >= 77 ? (99 - m) * 20 : kStatics[m];
        if (stage_ == 0 && l == 0)
            h /= 20;
        hold_ = int32_t((h * srMultiplier_) >> 24);
    } else {
        hold_ = 0;
    }
    // The step doubles for every four steps of q, with the low two bits choosing 4 to 7 quarters
    // in between. Rate 50 without scaling gives q = 32 and 4 << 16 = 262144 per block at 44.1 kHz;
    // the multiplier rescales this for other sample rates.
    increment_ = int32_t((int64_t((4 | (q & 3)) << ((q >> 2) + 8)) * srMultiplier_) >> 24);
}

// Returns the log level for one block and moves the envelope on by one block, so it must be called
// exactly once per block and operator.
int32_t Env::getsample()
{
    if (hold_ != 0) {
        const int32_t was = hold_;
        hold_ -= kBlock;
        // The hold ends in the block that uses up its last samples. The next stage takes its first
        // step in this same call, unless it has a hold of its own.
        if (was <= kBlock) {
            hold_ = 0;
            advance(stage_ + 1);
        }
    }
    // Stage 3 moves only after release; while the key is down the level reached at the end of
    // stage 2 is sustained.
    if (stage_ < 3 || (stage_ == 3 && !down_)) {
        if (hold_ != 0)
            return level_;
        if (rising_) {
            // An attack starts no lower than 0x6b40000, skipping the inaudible bottom of the
            // range. The step is then scaled by the distance to 0x11000000 in whole octaves, 10 at
            // that starting point and less as the level climbs, so the rise slows down. The sum is
            // 64-bit because the product can be large, and a target below the starting point is
            // simply clamped to.
            const int64_t l = std::max(level_, int32_t(0x6b40000));
            const int64_t next = l + ((0x11000000 - l) >> 24) * increment_;
            if (next >= target_) {
                level_ = target_;
                advance(stage_ + 1);
            } else {
                level_ = int32_t(next);
            }
        } else {
            // Falling is linear in log level, so the sound decays exponentially. The 64-bit
            // difference is clamped so the level lands exactly on the target.
            const int64_t next = int64_t(level_) - increment_;
            if (next <= target_) {
                level_ = target_;
                advance(stage_ + 1);
            } else {
                level_ = int32_t(next);
            }
        }
    }
    return level_;
}

void Env::keydown(bool down)
{
    // A repeated call with the same state must not restart the attack or the release.
    if (down_ == down)
        return;
    down_ = down;
    advance(down ? 0 : 3);
}

void PitchEnv::set(const FmTables& tables, const uint8_t* rates, const uint8_t* levels)
{
    unit_ = tables.pitchEnvUnit;
    for (int i = 0; i < 4; ++i) {
        rates_[i] = rates[i];
        levels_[i] = levels[i];
    }
    // The envelope starts from its fourth level, the same value it returns to after release.
    // Levels and rates index 100-entry tables unchecked.
    level_ = int32_t(kPitchEnvTab[levels_[3]]) << 19;
    down_ = true;
    stage_ = 0;
    setStage();
}

void PitchEnv::setStage()
{
    target_ = int32_t(kPitchEnvTab[levels_[stage_]]) << 19;
    rising_ = target_ > level_;
    increment_ = kPitchEnvRate[rates_[stage_]] * unit_;
}

int32_t PitchEnv::getsample()
{
    if (stage_ < 3 || (stage_ == 3 && !down_)) {
        // The step happens inside the condition, in whichever direction setStage chose. When the
        // target equals the current level, the falling branch overshoots by one step and is set
        // back, so such a stage lasts one block.
        const bool reached = rising_ ? (level_ += increment_) >= target_ : (level_ -= increment_) <= target_;
        if (reached) {
            level_ = target_;
            if (++stage_ <= 3)
                setStage();
        }
    }
    return level_;
}

void PitchEnv::keydown(bool down)
{
    if (down_ == down)
        return;
    down_ = down;
    // The new stage starts from the current level, so a release in mid-stage glides on without a
    // jump.
    stage_ = down ? 0 : 3;
    setStage();
}

void Lfo::reset(const FmTables& tables, const uint8_t* b)
{
    increment_ = uint32_t(int64_t(double(tables.lfoRatio) * kLfoSource[b[0]]));
    if (b[1] == 0) {
        // With no delay the first getdelay returns 0xffffff and the following ones 2^24, so
        // modulation is at practically full depth from the first block.
        delayIncrement_[0] = delayIncrement_[1] = 0xffffffffu;
    } else {
        const int a = 99 - b[1];
        // At delay 99, a = 0 and x = 16 << 1 = 32, while the second phase is raised to its minimum
        // of 128. At 44.1 kHz (lfoUnit 36558) that is about 1836 blocks or 2.7 s of silence, then
        // about 459 blocks or 0.7 s of fade-in.
        const uint32_t x = uint32_t((a & 15) | 16) << ((a >> 4) + 1);
        delayIncrement_[0] = uint32_t(tables.lfoUnit) * x;
        delayIncrement_[1] = uint32_t(tables.lfoUnit) * std::max(x & 0xff80u, 0x80u);
    }
    waveform_ = b[5];
    keySync_ = b[4] != 0;
}

int32_t Lfo::getsample(const FmTables& tables)
{
    phase_ += increment_;
    switch (waveform_) {
    case 0: // triangle
        // The upper half of the cycle is inverted so the ramp folds back: phase 0 gives 0, and
        // both sides of the half cycle give 0xffffff.
        return int32_t(((phase_ >> 7) ^ ((phase_ & 0x80000000u) ? 0xffffffffu : 0u)) & 0xffffff);
    case 1: // saw down
        return int32_t((phase_ >> 8) ^ 0x7fffff);
    case 2: // saw up
        return int32_t((phase_ >> 8) ^ 0x800000);
    case 3: // square
        return int32_t((~phase_ >> 7) & 0x1000000);
    case 4: { // sine
        // The top 10 phase bits pick the table entry and the next 14 interpolate, then the signed
        // Q24 sine is halved and lifted into 0..2^24.
        const int i = int(phase_ >> 22);
        const int64_t f = (phase_ >> 8) & 0x3fff;
        const int32_t s = tables.sin[size_t(2 * i + 1)] + int32_t((f * tables.sin[size_t(2 * i)]) >> 14);
        return (s >> 1) + (1 << 23);
    }
    case 5: // sample and hold: a new value each time the phase wraps
        // After the addition, a phase smaller than the increment means it has just wrapped.
        if (phase_ < increment_)
            random_ = uint8_t(random_ * 179 + 17);
        return ((random_ + 128) & 255) * 65536 + 65536;
    default:
        // The midpoint makes the pitch modulation in prepareBlock zero.
        return 1 << 23;
    }
}

int32_t Lfo::getdelay()
{
    const uint32_t inc = (delayState_ & 0x80000000u) ? delayIncrement_[1] : delayIncrement_[0];
    const uint64_t sum = uint64_t(delayState_) + inc;
    // The state is deliberately not stored on overflow, so later calls overflow again and the
    // result stays at 2^24 until keydown clears it.
    if (sum >= (uint64_t(1) << 32))
        return 1 << 24;
    delayState_ = uint32_t(sum);
    return (sum & 0x80000000u) ? int32_t((sum >> 7) & 0xffffff) : 0;
}

void Lfo::keydown()
{
    // Starts just before the half cycle, so the next step puts the triangle and the falling saw
    // near their tops and the rising saw at its bottom. The delay restarts whether or not key sync
    // is on.
    if (keySync_)
        phase_ = 0x7fffffff;
    delayState_ = 0;
}

void Controllers::refresh()
{
    ampMod = pitchMod = envelopeBias = 0;
    bool envelopeSource = false;
    for (int s = 0; s < 4; ++s) {
        // sourceValues runs in the opposite order to sources, hence 3 - s. Where several sources
        // drive the same destination the strongest one wins; they do not add up.
        const int32_t x = int32_t(float(sourceValues[3 - s]) * float(sources[s].range * 0.01));
        if (sources[s].pitch)
            pitchMod = std::max(pitchMod, x);
        if (sources[s].amp)
            ampMod = std::max(ampMod, x);
        if (sources[s].envelope) {
            envelopeBias = std::max(envelopeBias, x);
            envelopeSource = true;
        }
    }
    // 127 cancels the 0xfe0000 in prepareBlock's envelope term (127 << 17 is 0xfe0000), so without
    // an envelope source nothing is attenuated. An assigned source resting at 0 attenuates almost
    // fully.
    if (!envelopeSource)
        envelopeBias = 127;
}

namespace {

// Sums wrap as the two's complement words they are, rather than overflow.
inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b));
}

// The operators' loops come in forms writing or adding into their bus, with
// or without a modulating input, chosen once per block rather than per
// sample.
template <bool Add, bool Modulated>
void computeOperator(const FmTables& t, int32_t* out, const int32_t* in, const FmOpParams& op, int32_t g1, int32_t g2)
{
    // Rounded step for a ramp over 64 samples: from 0 to 2^24 it is 262144, and the last sample
    // gets the full gain. The ramp can miss g2 by a little, but the caller stores g2 itself, so
    // the error does not build up. The phase is likewise advanced by the caller.
    const int32_t step = (g2 - g1 + 32) >> 6;
    int32_t gain = g1 + step;
    uint32_t phase = op.phase;
    const uint32_t freq = uint32_t(op.frequency);
    for (int i = 0; i < kBlock; ++i) {
        const int32_t y = int32_t((int64_t(gain) * t.sine(Modulated ? phase + uint32_t(in[i]) : phase)) >> 24);
        out[i] = Add ? wrapAdd(out[i], y) : y;
        gain += step;
        phase += freq;
    }
}

#if defined(__x86_64__)
// Sine table entry k as one 64-bit word: its delta in the low half, its
// value in the high one.
inline long long sinePair(const int32_t* table, uint32_t k)
{
    long long pair;
    std::memcpy(&pair, table + 2 * std::size_t(k), sizeof pair);
    return pair;
}

// computeOperator eight samples at a time with AVX2, bit for bit. Even and
// odd samples sit in the 64-bit halves of the lanes, so each multiply keeps
// its 64-bit product as the scalar form does (bits 24..55 of the gain's).
// Each sample's {delta, value} pair is one 64-bit load: eight plain loads
// through the stored indices outrun the gather instructions, which cost
// about one and a half cycles per element on the processors we measured.
template <bool Add, bool Modulated>
__attribute__((target("avx2"))) void computeOperatorWide(const FmTables& t, int32_t* out, const int32_t* in,
                                                         const FmOpParams& op, int32_t g1, int32_t g2)
{
    const int32_t step = (g2 - g1 + 32) >> 6;
    const uint32_t freq = uint32_t(op.frequency);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Lane n starts at g1 + (n + 1) * step, the gain the scalar loop uses for sample n; each round
    // then moves all lanes by eight steps.
    __m256i gain = _mm256_add_epi32(_mm256_set1_epi32(g1 + step), _mm256_mullo_epi32(lane, _mm256_set1_epi32(step)));
    __m256i phase = _mm256_add_epi32(_mm256_set1_epi32(int32_t(op.phase)),
                                     _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(freq))));
    const __m256i gainStep = _mm256_set1_epi32(int32_t(uint32_t(step) * 8u));
    const __m256i phaseStep = _mm256_set1_epi32(int32_t(freq * 8u));
    const __m256i indexMask = _mm256_set1_epi32(1023);
    const __m256i fractionMask = _mm256_set1_epi64x(0x3fff);
    const int32_t* const table = t.sin.data();
    alignas(32) uint32_t index[8];
    for (int i = 0; i < kBlock; i += 8) {
        __m256i p = phase;
        // The input may be the very bus being written, as with flag word 0x11, so these samples
        // have to be read before the store below.
        if constexpr (Modulated)
            p = _mm256_add_epi32(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_and_si256(_mm256_srli_epi32(p, 14), indexMask));
        const __m256i evenPair = _mm256_setr_epi64x(sinePair(table, index[0]), sinePair(table, index[2]),
                                                    sinePair(table, index[4]), sinePair(table, index[6]));
        const __m256i oddPair = _mm256_setr_epi64x(sinePair(table, index[1]), sinePair(table, index[3]),
                                                   sinePair(table, index[5]), sinePair(table, index[7]));
        // value + (f * delta >> 14) in the low word of each half; the product
        // fits 32 bits (FmTables::sine), so the 64-bit shift's low word is it.
        const __m256i evenSine =
            _mm256_add_epi32(_mm256_srli_epi64(evenPair, 32),
                             _mm256_srli_epi64(_mm256_mul_epi32(_mm256_and_si256(p, fractionMask), evenPair), 14));
        const __m256i oddSine = _mm256_add_epi32(
            _mm256_srli_epi64(oddPair, 32),
            _mm256_srli_epi64(_mm256_mul_epi32(_mm256_and_si256(_mm256_srli_epi64(p, 32), fractionMask), oddPair), 14));
        // The shift is logical, but only the low word is kept, and bits 24..55 are the same as
        // after an arithmetic shift. The odd products go left by 8 instead, which puts those bits
        // in the upper word, where the blend picks them up.
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(gain, evenSine), 24);
        const __m256i odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(gain, 32), oddSine), 8);
        __m256i y = _mm256_blend_epi32(even, odd, 0xaa);
        if constexpr (Add)
            y = _mm256_add_epi32(y, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), y);
        gain = _mm256_add_epi32(gain, gainStep);
        phase = _mm256_add_epi32(phase, phaseStep);
    }
}
#endif

template <bool Add, bool Modulated>
void runOperator(const FmTables& t, int32_t* out, const int32_t* in, const FmOpParams& op, int32_t g1, int32_t g2)
{
#if defined(__x86_64__)
    // wideOperators must stay false on a processor without AVX2, since the wide form would execute
    // instructions it lacks.
    if (t.wideOperators) {
        computeOperatorWide<Add, Modulated>(t, out, in, op, g1, g2);
        return;
    }
#endif
    computeOperator<Add, Modulated>(t, out, in, op, g1, g2);
}

template <bool Add> void copyInto(int32_t* out, const int32_t* in)
{
    for (int i = 0; i < kBlock; ++i)
        out[i] = Add ? wrapAdd(out[i], in[i]) : in[i];
}

// An operator below this gain (about -83.5 dB) is skipped.
constexpr int32_t kSilent = 1120;

} // namespace

// Runs the operators in table order, so a modulator's block is finished before its reader starts.
// Gains ramp from the previous block's gainOut to the new one.
void FmCore::render(const FmTables& tables, int32_t* out, FmOpParams* ops, int algorithm, int fbShift,
                    const int32_t* feedback)
{
    // Tracks which buses hold this block's data. The output always counts as filled, so notes
    // accumulate in it; an empty bus is overwritten rather than added to, and is not read as
    // modulation.
    bool hasContents[3] = {true, false, false};
    for (int k = 0; k < 6; ++k) {
        const int flags = kAlgorithms[algorithm][k];
        const int outBus = flags & 3;
        int32_t* target = outBus == 0 ? out : bus_[outBus - 1];
        FmOpParams& op = ops[k];
        const int32_t g1 = op.gainOut;
        // Level 0 gives 2^24 / 2^14 = 1024, below kSilent, so an operator at that level drops out
        // once its ramp down is done.
        const int32_t g2 = tables.exp2(op.levelIn - (14 << 24));
        op.gainOut = g2;
        // Either end of the ramp being audible is enough, so fades from and to silence are
        // rendered in full.
        if (g1 >= kSilent || g2 >= kSilent) {
            const bool add = (flags & 4) != 0 && hasContents[outBus];
            const int inBus = (flags >> 4) & 3;
            if (inBus != 0 && hasContents[inBus])
                (add ? runOperator<true, true> : runOperator<false, true>)(tables, target, bus_[inBus - 1], op, g1, g2);
            else if (fbShift <= 15 && (flags & 0xc0) == 0xc0)
                (add ? copyInto<true> : copyInto<false>)(target, feedback);
            else
                (add ? runOperator<true, false> : runOperator<false, false>)(tables, target, nullptr, op, g1, g2);
            hasContents[outBus] = true;
        } else if ((flags & 4) == 0) {
            // A silent operator that would have overwritten its bus empties it, so its reader does
            // not pick up an earlier operator's samples.
            hasContents[outBus] = false;
        }
        // The phase advances for skipped operators too, keeping them in step when they become
        // audible again.
        op.phase += uint32_t(op.frequency) * kBlock;
    }
}

// Phases, gainOut and the feedback history are left alone, so a reused note ramps from its last
// gain instead of jumping. The patch holds 21 bytes per operator, followed by the shared values
// from byte 126.
void FmNote::init(const FmTables& tables, const uint8_t* patch, int key, int velocity, const Controllers&)
{
    initialised_ = true;
    const int32_t base = key * kSemitone + kKey0LogFreq;
    // Log-frequency units per detune step, shrinking with pitch: for key 60 about 16,700 units, or
    // 1.2 cents.
    const double detuneStep = 0.0209 * std::exp(-0.396 * double(float(base) * (1.0f / 16777216.0f))) / 7.0 * base;
    const int v = std::clamp(velocity, 0, 127) >> 1;
    const int rateGroup = std::min(std::max(key / 3 - 7, 0), 31);
    for (int b = 0; b < 6; ++b) {
        const uint8_t* p = patch + 21 * b;
        int o = scaleOutLevel(p[16]);
        const int d = key - p[8];
        // Level scaling pivots 17 keys above p[8] and grows per group of three keys, with separate
        // depth and curve on each side.
        int group, depth, curve;
        if (d >= 17) {
            group = (d - 16) / 3;
            depth = p[10];
            curve = p[12];
        } else {
            group = (18 - d) / 3;
            depth = p[9];
            curve = p[11];
        }
        // Curves 0 and 3 are linear, 1 and 2 exponential, and 0 and 1 cut the level. Group 8 at
        // depth 99 gives 8 * 99 * 329 >> 12 = 63 on a linear curve, but only 7 on an exponential
        // one.
        int s = (curve == 0 || curve == 3) ? (group * depth * 329) >> 12
                                           : (kExpScaleData[std::min(group, 32)] * depth * 329) >> 15;
        if (curve < 2)
            s = -s;
        o = std::min(o + s, 127) * 32;
        // Velocity is applied after the cap at 127, so it can exceed it. At sensitivity 7,
        // velocity 127 adds 14 * 16 = 224 and velocity 0 takes away 3344; the sum is then floored
        // at zero.
        o += ((p[15] * (kVelocityData[v] - 239) + 7) >> 3) * 16;
        if (o <= 0)
            o = 0;
        const int rates[4] = {p[0], p[1], p[2], p[3]};
        const int levels[4] = {p[4], p[5], p[6], p[7]};
        env_[b].init(tables, rates, levels, o, (p[13] * rateGroup) >> 3);

        int32_t f;
        if (p[17] != 0) {
            // Fixed pitch ignores the key: each 100 units multiply the frequency by ten, so coarse
            // 3 with fine 0 is 1000 Hz. Detune here only raises, from 8 up.
            f = ((p[18] & 3) * 100 + p[19]) * 557327;
            if (p[20] >= 8)
                f += (p[20] - 7) * 13457;
        } else {
            f = int32_t(base + (p[20] - 7) * detuneStep) + coarseMul(p[18] & 31);
            // The factor converts a natural logarithm to 2^24 per octave: fine 50 means a ratio of
            // 1.5 and adds 9814042.
            if (p[19] != 0)
                f += int32_t(std::floor(std::log(1.0 + 0.01 * p[19]) * 24204406.323123 + 0.5));
        }
        basePitch_[b] = f;
        fixed_[b] = p[17] != 0;
        ampModSens_[b] = kAmpModSens[p[14] & 3];
    }
    pitchEnv_.set(tables, patch + 126, patch + 130);
    algorithm_ = patch[134];
    feedbackOp_ = -1;
    for (int k = 0; k < 6 && feedbackOp_ < 0; ++k)
        if ((kAlgorithms[algorithm_][k] & 0xc0) == 0xc0)
            feedbackOp_ = k;
    // Feedback 1..7 becomes a shift of 7..1, so a higher setting shifts less and modulates more;
    // 16 marks feedback as off.
    fbShift_ = patch[135] == 0 ? 16 : 8 - patch[135];
    pitchModDepth_ = (patch[139] * 165) >> 6;
    pitchModSens_ = kPitchModSens[patch[143] & 7];
    ampModDepth_ = (patch[140] * 165) >> 6;
}

void FmNote::prepareBlock(const FmTables& tables, int32_t lfo, int32_t delay, const Controllers& controllers)
{
    const int32_t senslfo = pitchModSens_ * (lfo - (1 << 23));
    // At full depth, delay and sensitivity the product stays just inside 64 bits and gives
    // 16646400, almost one octave. Patch depth and controller compete by magnitude, and the LFO
    // supplies the sign.
    const int64_t m1 = (int64_t(uint32_t(pitchModDepth_) * uint32_t(delay)) * senslfo) >> 39;
    const int32_t m2 = int32_t((int64_t(controllers.pitchMod) * senslfo) >> 14);
    int32_t pmod = int32_t(std::max(std::llabs(m1), std::llabs(int64_t(m2))));
    if (senslfo < 0)
        pmod = -pmod;
    const int32_t pe = pitchEnv_.getsample();

    const int32_t b = controllers.values[Controllers::kBendSlot] - 8192;
    int32_t bend = 0;
    if (b != 0) {
        const int32_t step = controllers.values[Controllers::kStepSlot];
        if (step != 0) {
            // Quantises the bend over one octave, ignoring the bend ranges. With step 2, q = 6 and
            // b = 3000: 18000 / 8191 = 2, then 2 * 1365 << 11 = 5591040, four semitones. A step
            // above 12 would make q zero and divide by it.
            const int32_t q = 12 / step;
            bend = (((b * q) / 8191) * (8191 / q)) << 11;
        } else {
            const int32_t range =
                b > 0 ? controllers.values[Controllers::kRangeUpSlot] : controllers.values[Controllers::kRangeDownSlot];
            // b << 11 spans about an octave either way, and range / 12 scales it to semitones:
            // full bend with range 2 gives 2795861, about two semitones.
            bend = int32_t(float(b << 11) * range / 12.0);
        }
    }
    const int32_t pitchBase = bend + controllers.masterTune;
    const int32_t offset = pmod + pe + pitchBase;

    // Amplitude modulation only attenuates, most strongly when the LFO is at 0 and not at all at
    // 2^24. The strongest of the three amounts applies.
    const uint32_t w = uint32_t((1 << 24) - lfo);
    const uint32_t a1 = uint32_t((uint64_t(uint32_t((int64_t(delay) * ampModDepth_) >> 8)) * w) >> 24);
    const uint32_t a2 = uint32_t((int64_t(controllers.ampMod) * w) >> 7);
    const uint32_t a3 = uint32_t(0xfe0000 - (controllers.envelopeBias << 17));
    const uint32_t amd = std::max({a1, a2, a3});

    for (int op = 0; op < 6; ++op) {
        if (controllers.opSwitch[op] == '0') {
            // The envelope of a switched-off operator keeps running, so it is at the right stage
            // when switched on again.
            env_[op].getsample();
            ops_[op].levelIn = 0;
            continue;
        }
        // Fixed-frequency operators follow bend and master tune, but not the LFO or the pitch
        // envelope.
        const int32_t lf = basePitch_[op] + (fixed_[op] ? pitchBase : offset);
        ops_[op].frequency = tables.frequency(lf);
        int32_t level = env_[op].getsample();
        // The exponential is not zero at t = 0 (it still removes about 1.2 percent of the level),
        // so insensitive operators have to skip it.
        if (ampModSens_[op] != 0) {
            const uint32_t t = uint32_t((uint64_t(uint32_t(ampModSens_[op])) * amd) >> 24);
            const uint32_t m = uint32_t(int64_t(std::exp(float(t) * (0.07f / 262144.0f) + 12.2f)));
            level -= int32_t((int64_t(m) * level) >> 24);
        }
        ops_[op].levelIn = level;
    }
}

void FmNote::render(const FmTables& tables, FmCore& core, int32_t* out)
{
    core.render(tables, out, ops_, algorithm_, fbShift_, feedbackOut_);
}

// Applies the same audibility test as FmCore::render, and must keep agreeing with it; otherwise
// render would copy a feedbackOut_ left from an earlier block. Call it between prepareBlock and
// render, while gainOut is still the old gain.
bool FmNote::feedbackSounds(const FmTables& tables) const
{
    if (fbShift_ > 15 || feedbackOp_ < 0)
        return false;
    const FmOpParams& op = ops_[feedbackOp_];
    return op.gainOut >= kSilent || tables.exp2(op.levelIn - (14 << 24)) >= kSilent;
}

void FmNote::renderFeedback(const FmTables& t, FmNote* const* notes, int count)
{
    // Four self-modulating operators side by side: each one's samples wait on
    // its previous ones through the table, so one alone leaves the processor
    // idle most of the time.
    constexpr int kLanes = 4;
    for (int first = 0; first < count; first += kLanes) {
        const int lanes = std::min(kLanes, count - first);
        int32_t gain[kLanes] = {}, step[kLanes] = {}, y0[kLanes] = {}, y1[kLanes] = {}, shift[kLanes] = {};
        uint32_t phase[kLanes] = {}, freq[kLanes] = {};
        int32_t scratch[kBlock];
        // Unused lanes run with zero gain and write into the shared scratch block, so the inner
        // loop keeps a fixed width.
        int32_t* out[kLanes] = {scratch, scratch, scratch, scratch};
        for (int j = 0; j < lanes; ++j) {
            FmNote& n = *notes[first + j];
            const FmOpParams& op = n.ops_[n.feedbackOp_];
            const int32_t g1 = op.gainOut;
            const int32_t g2 = t.exp2(op.levelIn - (14 << 24));
            step[j] = (g2 - g1 + 32) >> 6;
            gain[j] = g1 + step[j];
            phase[j] = op.phase;
            freq[j] = uint32_t(op.frequency);
            y0[j] = n.fbState_[0];
            y1[j] = n.fbState_[1];
            shift[j] = n.fbShift_ + 1;
            out[j] = n.feedbackOut_;
        }
        for (int i = 0; i < kBlock; ++i) {
            for (int j = 0; j < kLanes; ++j) {
                // The extra 1 in the shift averages the last two outputs. With feedback 7 the
                // shift is 2, so two outputs of 2^24 move the phase by 2^23, half a cycle.
                const int32_t x = (y0[j] + y1[j]) >> shift[j];
                y0[j] = y1[j];
                y1[j] = int32_t((int64_t(gain[j]) * t.sine(phase[j] + uint32_t(x))) >> 24);
                out[j][i] = y1[j];
                gain[j] += step[j];
                phase[j] += freq[j];
            }
        }
        // Only the feedback history is written back. Phase and gainOut stay as they were because
        // render still needs the old gain and advances both itself.
        for (int j = 0; j < lanes; ++j) {
            FmNote& n = *notes[first + j];
            n.fbState_[0] = y0[j];
            n.fbState_[1] = y1[j];
        }
    }
}

void FmNote::keyup()
{
    for (Env& e : env_)
        e.keydown(false);
    pitchEnv_.keydown(false);
}

// Operators with the add bit count, including those like 0x05 that add into a bus. An envelope
// whose fourth level is above zero stays active, so the note then keeps playing after release.
bool FmNote::isPlaying() const
{
    if (!initialised_)
        return false;
    for (int op = 0; op < 6; ++op)
        if (FmCore::isCarrier(algorithm_, op) && env_[op].isActive())
            return true;
    return false;
}

} // namespace ondrelfm
