// Renders the strings instrument's content pack with our own synthesis:
//   ondrel-stringsgen <output folder>
// For each of five sections and a handful of root keys it writes a soft and a
// loud take of four articulations (sustain, tremolo, spiccato, pizzicato) and
// the "strings.json" that describes them. Sections are several slightly
// different players; the solo violin is one. Bowed takes are periodic over a
// whole loop of kLoopFrames once the attack has settled (every partial, the
// vibrato, the bow changes and the bow noise repeat exactly), so the loop
// points join without a click; after the loop the tone dies away as a recorded
// release. Pizzicato is a modal plucked string. Some files are FLAC and some
// WAV so that both of the instrument's decoders run.
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kLoopFrames = kRate;        // 1 s: every frequency is a whole number of hertz
constexpr int kLoopStart = kRate * 2 / 5; // the attack has settled by then
constexpr int kLoopEnd = kLoopStart + kLoopFrames;
constexpr int kSustainFrames = kLoopEnd + kRate * 3 / 5;
constexpr int kAttackSkip = kRate / 4; // frames a legato or soft start may skip
constexpr int kSpiccatoFrames = kRate * 7 / 20;
constexpr int kPizzicatoFrames = kRate * 6 / 5;
constexpr double kTwoPi = 6.283185307179586;

struct Section {
    const char* id;
    const char* name;
    int lo, hi;
    int splitLo, splitHi;
    int firstRoot;
    int players;
    double brightness; // spectral tilt: higher keeps more upper partials
};

const Section kSections[] = {
    {"vln", "Violins", 55, 103, 60, 127, 58, 3, 1.0},    {"vla", "Violas", 48, 91, 48, 84, 51, 3, 0.85},
    {"vc", "Cellos", 36, 79, 36, 72, 39, 3, 0.8},        {"cb", "Basses", 28, 67, 0, 55, 31, 3, 0.7},
    {"svn", "Solo Violin", 55, 103, 0, 127, 58, 1, 1.1},
};
constexpr int kRootStep = 9;
// Takes are normalised for the file; the zones bring them down so that four
// sections playing a chord together stay clear of full scale. The lone solo
// player is brought down less, by articulation: its bowed takes build up in
// the room, so a full-velocity chord at the top of its range with the room at
// its default peaks near -1 dBFS at every rate (the loudest case decides).
constexpr double kSectionGainDb = -18.0;
constexpr double kSoloGainDb[] = {-13.5, -12.0, -10.0, -10.0};

// A sine table read with linear interpolation: the render is dominated by
// oscillators, and this keeps the whole pack within a couple of seconds.
struct SineTable {
    static constexpr int kSize = 4096;
    std::array<float, kSize + 1> v{};
    SineTable()
    {
        for (int i = 0; i <= kSize; ++i)
            v[size_t(i)] = float(std::sin(kTwoPi * i / kSize));
    }
    float at(double phase) const // phase in cycles, any value >= 0
    {
        const double x = (phase - std::floor(phase)) * kSize;
        const int i = int(x);
        const float f = float(x - i);
        return v[size_t(i)] + (v[size_t(i) + 1] - v[size_t(i)]) * f;
    }
    // Phase as a 32-bit fraction of a cycle: partial n of it is n times it,
    // wrapping by itself.
    float atFixed(uint32_t phase) const
    {
        const uint32_t i = phase >> 20;
        const float f = float(phase & 0xFFFFFu) * (1.0f / 1048576.0f);
        return v[i] + (v[i + 1] - v[i]) * f;
    }
};
const SineTable kSine;

double keyHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(int frames) : l(size_t(frames)), r(size_t(frames)) {}
};

// Bowed tone of one player: partials of a sawtooth-like bowed string with
// the section's tilt, vibrato, optional tremolo bow changes and bow noise,
// all periodic over kLoopFrames. `gainAt` shapes the amplitude over time.
template <typename Gain>
void bowPlayer(Stereo& out, double baseHz, double brightness, bool loud, double pan, int vibratoHz, double vibratoPhase,
               int tremoloHz, uint32_t seed, Gain gainAt)
{
    const int frames = int(out.l.size());
    const double f0 = std::max(1.0, std::round(baseHz));
    const double tilt = loud ? 1.1 / brightness : 1.6 / brightness;
    std::vector<double> amps;
    for (int n = 1; n * f0 < 10000.0 && n <= 16; ++n)
        amps.push_back(std::pow(double(n), -tilt) * (1.0 + 0.3 * std::sin(n * 1.7 + seed % 7)));
    // Vibrato: about 12 cents deep; its phase integral stays periodic because
    // the rate divides the loop.
    const double depth = f0 * (std::pow(2.0, 12.0 / 1200.0) - 1.0);
    // Bow noise: one loop of filtered noise repeated.
    std::minstd_rand rng(seed);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    std::vector<float> noise(static_cast<size_t>(kLoopFrames));
    float lp = 0.0f;
    for (float& s : noise) {
        lp += 0.25f * (uni(rng) - lp);
        s = lp;
    }
    const double noiseLevel = loud ? 0.05 : 0.02;
    const float gl = float(std::cos(pan * kTwoPi / 4.0));
    const float gr = float(std::sin(pan * kTwoPi / 4.0));
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // Phase of the fundamental in cycles: f0 t + depth / (2 pi fv) (1 - cos(2 pi fv t + p0)).
        const double vib =
            depth / (kTwoPi * vibratoHz) * (std::cos(vibratoPhase) - std::cos(kTwoPi * vibratoHz * t + vibratoPhase));
        const double phase = f0 * t + vib;
        const auto fixed = uint32_t(int64_t((phase - std::floor(phase)) * 4294967296.0));
        double s = 0.0;
        for (size_t n = 0; n < amps.size(); ++n)
            s += amps[n] * kSine.atFixed(fixed * uint32_t(n + 1));
        s += noiseLevel * noise[size_t(i % kLoopFrames)];
        if (tremoloHz > 0) {
            // A bow change dips the tone and scrapes a little.
            const double b = kSine.at(tremoloHz * t * 0.5);
            s *= 0.35 + 0.65 * std::fabs(b);
            s += 0.04 * noise[size_t((i * 3) % kLoopFrames)] * (1.0 - std::fabs(b));
        }
        const float v = float(s * gainAt(i));
        out.l[size_t(i)] += v * gl;
        out.r[size_t(i)] += v * gr;
    }
}

// Plucked string by modes: a pluck at 1/7 of the length excites partial n
// with sin(n pi / 7) / n^2; upper modes die faster.
void pluckPlayer(Stereo& out, double hz, double brightness, bool loud, double pan)
{
    const int frames = int(out.l.size());
    const float gl = float(std::cos(pan * kTwoPi / 4.0));
    const float gr = float(std::sin(pan * kTwoPi / 4.0));
    const double baseDecay = 2.2 + 400.0 / std::max(hz, 30.0) * 0.2;
    for (int n = 1; n * hz < kRate * 0.45 && n <= 30; ++n) {
        const double a =
            std::fabs(std::sin(n * kTwoPi / 14.0)) / (double(n) * n) * (loud ? 1.0 : std::pow(0.7, n - 1)) * brightness;
        const double decay = baseDecay * (1.0 + 0.35 * (n - 1) * (loud ? 0.8 : 1.2));
        const double step = hz * n / kRate;
        double ph = 0.0;
        double env = a;
        const double mul = std::exp(-decay / kRate);
        for (int i = 0; i < frames; ++i) {
            const float v = float(env * kSine.at(ph));
            out.l[size_t(i)] += v * gl;
            out.r[size_t(i)] += v * gr;
            ph += step;
            env *= mul;
        }
    }
    // The finger's click: a few milliseconds of fading noise.
    std::minstd_rand rng(uint32_t(hz * 10));
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    for (int i = 0; i < kRate / 200; ++i) {
        const float v = uni(rng) * 0.05f * (1.0f - float(i) / (kRate / 200));
        out.l[size_t(i)] += v * gl;
        out.r[size_t(i)] += v * gr;
    }
}

void normalise(Stereo& s, float peak)
{
    float m = 1e-9f;
    for (size_t i = 0; i < s.l.size(); ++i)
        m = std::max({m, std::fabs(s.l[i]), std::fabs(s.r[i])});
    const float g = peak / m;
    for (size_t i = 0; i < s.l.size(); ++i) {
        s.l[i] *= g;
        s.r[i] *= g;
    }
}

bool writeFile(const std::filesystem::path& path, const Stereo& s, bool flac)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<float> inter(s.l.size() * 2);
    for (size_t i = 0; i < s.l.size(); ++i) {
        inter[2 * i] = s.l[i];
        inter[2 * i + 1] = s.r[i];
    }
    const sf_count_t n = sf_writef_float(f, inter.data(), sf_count_t(s.l.size()));
    sf_close(f);
    return n == sf_count_t(s.l.size());
}

struct Take {
    std::string file;
    int root, lo, hi, layer;
    double tuneCents;
    bool sustained;
};

struct Job {
    const Section* section;
    int sectionIndex;
    int root;
    int articulation; // 0 sustain, 1 tremolo, 2 spiccato, 3 pizzicato
    bool loud;
    std::string file;
    bool flac;
};

// The bowed tone's envelope: attack, steady through the loop, then the
// release the bow leaves (a fast drop into a short ring).
double bowedGain(int i, double attackS)
{
    const double t = double(i) / kRate;
    if (i >= kLoopEnd) {
        const double u = double(i - kLoopEnd) / kRate;
        return 0.25 * std::exp(-u * 7.0) + 0.75 * std::exp(-u * 40.0);
    }
    if (t < attackS)
        return std::sin(0.25 * kTwoPi * t / attackS);
    return 1.0;
}

void render(const Job& job, const std::filesystem::path& dir)
{
    const Section& sec = *job.section;
    const double hz = keyHz(job.root);
    const int players = sec.players;
    const double spread = players > 1 ? 0.5 : 0.0;
    Stereo s(job.articulation <= 1 ? kSustainFrames : job.articulation == 2 ? kSpiccatoFrames : kPizzicatoFrames);
    for (int p = 0; p < players; ++p) {
        const double pan = 0.5 + (players > 1 ? (double(p) / (players - 1) - 0.5) * spread : 0.0);
        const double detune = players > 1 ? (p - (players - 1) / 2.0) * 6.0 : 0.0; // cents
        const double playerHz = hz * std::pow(2.0, detune / 1200.0);
        const uint32_t seed = uint32_t(job.root * 131 + p * 17 + job.sectionIndex * 7 + (job.loud ? 3 : 0));
        switch (job.articulation) {
        case 0:
        case 1: {
            const double attackS = (job.loud ? 0.12 : 0.22) + 0.03 * p;
            const int tremolo = job.articulation == 1 ? 12 + 2 * p : 0;
            bowPlayer(s, playerHz, sec.brightness, job.loud, pan, 5 + p, 1.3 * p, tremolo, seed,
                      [attackS](int i) { return bowedGain(i, attackS); });
            break;
        }
        case 2: {
            // A short stroke: quick rise, short body, fast decay.
            const int offset = p * kRate / 400; // players never quite together
            bowPlayer(s, playerHz, sec.brightness * 1.1, job.loud, pan, 5, 0.0, 0, seed, [offset](int i) {
                const double t = double(i - offset) / kRate;
                if (t < 0)
                    return 0.0;
                return t < 0.012 ? t / 0.012 : std::exp(-(t - 0.012) * 14.0);
            });
            break;
        }
        default:
            pluckPlayer(s, playerHz, sec.brightness, job.loud, pan);
            break;
        }
    }
    normalise(s, job.loud ? 0.7f : 0.35f);
    if (!writeFile(dir / job.file, s, job.flac)) {
        std::fprintf(stderr, "ondrel-stringsgen: cannot write %s\n", (dir / job.file).c_str());
        std::exit(1);
    }
}

const char* const kArticulations[] = {"sustain", "tremolo", "spiccato", "pizzicato"};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: ondrel-stringsgen <output folder>\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "samples");

    std::vector<Job> jobs;
    std::ostringstream json;
    json << "{\n  \"format\": 1,\n  \"version\": 1,\n"
         << "  \"credit\": \"Ondrel Strings synthesised pack, made by the Ondrel project\",\n"
         << "  \"split\": {";
    for (size_t k = 0; k < std::size(kSections); ++k)
        if (k < 4)
            json << (k ? ", " : "") << "\"" << kSections[k].id << "\": [" << kSections[k].splitLo << ", "
                 << kSections[k].splitHi << "]";
    json << "},\n  \"sections\": [\n";
    for (int si = 0; si < int(std::size(kSections)); ++si) {
        const Section& sec = kSections[size_t(si)];
        std::vector<int> roots;
        for (int r = sec.firstRoot; r - kRootStep / 2 <= sec.hi; r += kRootStep)
            roots.push_back(r);
        json << "    {\"id\": \"" << sec.id << "\", \"name\": \"" << sec.name << "\", \"lo\": " << sec.lo
             << ", \"hi\": " << sec.hi << ",\n     \"articulations\": {\n";
        for (int a = 0; a < 4; ++a) {
            json << "      \"" << kArticulations[a] << "\": {\"zones\": [\n";
            bool first = true;
            for (size_t ri = 0; ri < roots.size(); ++ri) {
                const int root = roots[ri];
                const int lo = ri == 0 ? sec.lo : root - kRootStep / 2;
                const int hi = ri + 1 == roots.size() ? sec.hi : root + (kRootStep - 1) / 2;
                // The bowed tones play whole hertz so the loop closes; the
                // zone's tune takes back what that rounding moved.
                const double hz = keyHz(root);
                const double cents = a <= 1 ? -1200.0 * std::log2(std::max(1.0, std::round(hz)) / hz) : 0.0;
                for (int layer = 0; layer < 2; ++layer) {
                    Job job{&sec, si, root, a, layer == 1, "", false};
                    // FLAC for the sustained takes, WAV for the short ones;
                    // the solo violin's sustain takes carry upper-case names.
                    job.flac = a <= 1;
                    const std::string ext = job.flac ? (si == 4 && a == 0 ? ".FLAC" : ".flac") : ".wav";
                    job.file = std::string("samples/") + sec.id + "_" + kArticulations[a] + "_" + std::to_string(root) +
                               (layer ? "_loud" : "_soft") + ext;
                    jobs.push_back(job);
                    json << (first ? "" : ",\n") << "        {\"file\": \"" << job.file << "\", \"root\": " << root
                         << ", \"lo\": " << lo << ", \"hi\": " << hi << ", \"layer\": " << layer
                         << ", \"gainDb\": " << (sec.players > 1 ? kSectionGainDb : kSoloGainDb[a]);
                    if (a <= 1) {
                        char tune[32];
                        std::snprintf(tune, sizeof tune, "%.3f", cents);
                        json << ", \"tuneCents\": " << tune << ", \"loop\": [" << kLoopStart << ", " << kLoopEnd
                             << "], \"release\": [" << kLoopEnd << ", " << kSustainFrames << "], \"attack\": [0, 0, 0, "
                             << kAttackSkip << "]";
                    }
                    json << "}";
                    first = false;
                }
            }
            json << "\n      ]}" << (a < 3 ? "," : "") << "\n";
        }
        json << "     }}" << (si + 1 < int(std::size(kSections)) ? "," : "") << "\n";
    }
    json << "  ]\n}\n";

    // Two workers: the build machine gives this step two cores.
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&, w] {
            for (size_t j = size_t(w); j < jobs.size(); j += 2)
                render(jobs[j], dir);
        });
    for (auto& t : workers)
        t.join();

    std::ofstream(dir / "strings.json", std::ios::binary) << json.str();
    return 0;
}
