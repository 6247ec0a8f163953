#include "Subject.h"

#include "InstrumentRig.h"
#include "InstrumentRules.h"
#include "Loaders.h"
#include "StateFile.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>

namespace conformance {

namespace {
Subject gSubject;
// A plug-in of the subject kept prepared for the whole run, where the
// bundle's plug-ins share what one of them builds (sharesWhatItBuilds).
std::unique_ptr<Instance> gKeeper;

struct Exemption {
    const char* id;
    const char* reason;
};

const char* reasonFor(std::initializer_list<Exemption> exemptions)
{
    for (const Exemption& e : exemptions)
        if (gSubject.id() == e.id)
            return e.reason;
    return nullptr;
}
} // namespace

const char* storesValuesUnclamped()
{
    return reasonFor({{"ondrel.ondsynth", "the wavetable synthesizer stores and reports values as given; its engine "
                                          "limits each value where it uses it"}});
}

const char* loadsNewerVersions()
{
    return reasonFor({{"ondrel.ondsynth", "the wavetable synthesizer's blob carries its value count and a tagged "
                                          "chunk, so it reads any version from 3 on whose layout only grew"}});
}

const char* takesDefaultsForNonNumbers()
{
    return reasonFor({{"ondrel.pitchshifter", "the pitch shifter turns a value that is not a number into the "
                                              "parameter's default"}});
}

namespace {
// Why plug-ins of the subject's bundle share what one of them builds (once,
// or per sample rate) for as long as one of them lives; null where they do
// not. The run then keeps one, prepared at 48 kHz where most checks play, so
// that each check's new plug-in finds it built rather than building it
// again; every plug-in still starts afresh.
const char* sharesWhatItBuilds()
{
    return reasonFor({{"ondrel.ondsynth", "the wavetable synthesizer's plug-ins share their band-limited tables"},
                      {"ondrel.drumcomputer", "the drum computer's plug-ins share its factory kits' recordings"},
                      {"ondrel.strings", "the strings' plug-ins share every sample one of them has decoded"}});
}

// An instrument that loads its programs' content in the background: the
// keeper is put on every program in turn, so that it holds the content of
// them all, and left to finish loading before the first check: false when
// its threads never settle.
bool loadEveryProgram(Instance& keeper)
{
    if (!gSubject.instrument() || !instrumentRules().loadsInTheBackground)
        return true;
    for (const Program& program : programsOf(gSubject))
        if (!instrumentRules().skips(program.name))
            program.select(*keeper.plugin);
    return awaitLoadersQuiet();
}
} // namespace

bool openSubject(const std::string& path, const std::string& peerPath, const std::string& statePath, std::string& error)
{
    if (!statePath.empty()) {
        if (!ondrel::testhost::StateFile::read(statePath, gSubject.state, error))
            return false;
    }
    gSubject.path = path;
    gSubject.peerPath = peerPath;
    gSubject.bundle = Bundle::open(path, error);
    if (!gSubject.bundle)
        return false;
    gSubject.descriptor = gSubject.bundle->descriptor();
    TestHost host;
    PluginPtr plugin(gSubject.bundle->create(&host));
    if (!plugin) {
        error = path + " refuses to create its plug-in with its own id.";
        return false;
    }
    gSubject.rows = tableOf(*plugin);
    if (!gSubject.state.empty() && !plugin->loadState(gSubject.state.data(), int(gSubject.state.size()))) {
        error = path + " refuses the state in " + statePath + ".";
        return false;
    }
    if (sharesWhatItBuilds()) {
        gKeeper = std::make_unique<Instance>(*gSubject.bundle, Instance::Fresh);
        if (gKeeper->plugin) {
            gKeeper->plugin->prepare(48000.0, 512);
            if (!loadEveryProgram(*gKeeper)) {
                error = path + " never finishes loading its programs.";
                return false;
            }
        }
    }
    return true;
}

Instance::Instance(const Bundle& bundle, Start start) : plugin(bundle.create(&host))
{
    const auto& state = subject().state;
    if (plugin && start == FromSubjectState && &bundle == subject().bundle.get() && !state.empty())
        plugin->loadState(state.data(), int(state.size()));
}

void closeSubject()
{
    gKeeper.reset();
    gSubject.bundle.reset();
}

const Subject& subject()
{
    return gSubject;
}

Stereo render(zdp::IOndrelPlugin& plugin, const Stereo& input, int block)
{
    Stereo output(input.frames());
    for (int at = 0; at < input.frames(); at += block) {
        const float* in[2];
        float* out[2];
        input.window(at, in);
        output.window(at, out);
        plugin.process(in, out, std::min(block, input.frames() - at));
    }
    return output;
}

float otherValue(const zdp::ZdpParamInfo& row, int variant)
{
    const float lo = row.minValue;
    const float hi = row.maxValue;
    if (!(hi > lo))
        return row.defaultValue;
    if (row.flags & zdp::kParamStepped) {
        std::vector<float> choices;
        for (float v = lo; v <= hi && choices.size() < 3; v += 1.0f)
            if (v != row.defaultValue)
                choices.push_back(v);
        for (float v = hi; v >= lo && choices.size() < 4; v -= 1.0f)
            if (v != row.defaultValue && std::find(choices.begin(), choices.end(), v) == choices.end())
                choices.push_back(v);
        return choices.empty() ? row.defaultValue : choices[size_t(variant) % choices.size()];
    }
    const float fractions[] = {0.3f, 0.7f, 0.55f};
    for (int k = 0; k < 3; ++k) {
        const float v = lo + (hi - lo) * fractions[(variant + k) % 3];
        if (v != row.defaultValue && v >= lo && v <= hi)
            return v;
    }
    return row.defaultValue;
}

std::vector<zdp::ZdpParamInfo> tableOf(const zdp::IOndrelPlugin& plugin)
{
    std::vector<zdp::ZdpParamInfo> rows;
    zdp::ZdpParamInfo row;
    for (int i = 0; plugin.paramInfo(i, row); ++i)
        rows.push_back(row);
    return rows;
}

void setEveryParameter(zdp::IOndrelPlugin& plugin, int variant, const std::vector<zdp::ZdpParamInfo>& rows)
{
    for (const auto& row : rows)
        plugin.setParameter(row.id, otherValue(row, variant));
}

std::vector<float> parameterValues(const zdp::IOndrelPlugin& plugin, const std::vector<zdp::ZdpParamInfo>& rows)
{
    std::vector<float> values;
    for (const auto& row : rows)
        values.push_back(plugin.getParameter(row.id));
    return values;
}

std::vector<unsigned char> savedState(const zdp::IOndrelPlugin& plugin)
{
    const int size = plugin.saveState(nullptr, 0);
    std::vector<unsigned char> blob(size_t(std::max(size, 0)));
    if (size > 0)
        plugin.saveState(blob.data(), size);
    return blob;
}

bool isWhole(float v)
{
    return std::isfinite(v) && std::floor(v) == v;
}

} // namespace conformance
