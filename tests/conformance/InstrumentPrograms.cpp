#include "InstrumentPrograms.h"

#include "BassPresets.h"
#include "DrumTables.h"
#include "OrganParams.h"
#include "Qm1Tables.h"
#include "SynthPresets.h"
#include "TrioParams.h"
#include "TrioPresets.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

namespace conformance {
namespace {

void putU32(std::vector<unsigned char>& blob, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        blob.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

void putF32(std::vector<unsigned char>& blob, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putU32(blob, bits);
}

bool load(zdp::IOndrelPlugin& plugin, const std::vector<unsigned char>& blob)
{
    return plugin.loadState(blob.data(), int(blob.size()));
}

// A program that is a complete set of values, set in id order as an editor
// pushes a preset.
template <typename ValueOf>
Program valueSet(std::string name, const std::vector<zdp::ZdpParamInfo>& rows, ValueOf valueOf)
{
    return {std::move(name), [rows, valueOf](zdp::IOndrelPlugin& plugin) {
                for (size_t r = 0; r < rows.size(); ++r)
                    if (const auto v = valueOf(r, rows[r]))
                        plugin.setParameter(rows[r].id, *v);
                return true;
            }};
}

void synthPrograms(const Subject& s, std::vector<Program>& out)
{
    for (const ysynth::Preset& p : ysynth::kPresets)
        out.push_back(valueSet(p.name, s.rows, [&p](size_t, const zdp::ZdpParamInfo& row) -> std::optional<float> {
            return p.values[row.id];
        }));
}

void bassPrograms(const Subject& s, std::vector<Program>& out)
{
    for (int i = 0; i < ondbass::kPresetCount; ++i) {
        const ondbass::Preset& p = ondbass::presetBank()[i];
        out.push_back(
            valueSet(std::string(p.category) + " / " + p.name, s.rows,
                     [&p](size_t, const zdp::ZdpParamInfo& row) -> std::optional<float> { return p.values[row.id]; }));
    }
}

// The trio's presets leave Bend Range alone.
void trioPrograms(const Subject& s, std::vector<Program>& out)
{
    for (int i = 0; i < trio::kPresetCount; ++i) {
        const trio::Preset& p = trio::presets()[i];
        out.push_back(valueSet(p.name, s.rows, [&p](size_t r, const zdp::ZdpParamInfo& row) -> std::optional<float> {
            if (row.id == trio::kBendRange)
                return std::nullopt;
            return trio::presetValue(p, int(r));
        }));
    }
}

void organPrograms(const Subject& s, std::vector<Program>& out)
{
    for (int i = 0; i < organ::kPresetCount; ++i) {
        const organ::Preset& p = organ::presets()[i];
        out.push_back(valueSet(p.name, s.rows, [&p](size_t r, const zdp::ZdpParamInfo& row) -> std::optional<float> {
            return organ::presetValue(p.settings, int(r), row.defaultValue);
        }));
    }
}

// The keys' content roots in the order the instrument searches them: the
// environment's, then the folder beside the bundle.
std::string keysFile(const Subject& s, const char* relative)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> roots;
    if (const char* env = std::getenv("ONDREL_QM1_CONTENT"); env && *env)
        roots.emplace_back(env);
    roots.push_back(fs::path(s.path).parent_path() / "QM-1 Content");
    for (const fs::path& root : roots) {
        std::error_code ec;
        const fs::path file = root / relative;
        if (fs::is_regular_file(file, ec))
            return file.string();
    }
    return {};
}

// A keys program is the state its program list leaves: the table's defaults
// with the row's overrides, the row and the file it plays ("ZDM1", version 2).
void keysPrograms(const Subject& s, std::vector<Program>& out)
{
    for (int row = 0; row < qm1::kPresetCount; ++row) {
        const qm1::PresetRecord& p = qm1::presetBank[row];
        const std::string path = keysFile(s, p.sfzPath);
        std::vector<unsigned char> blob;
        if (!path.empty()) {
            float values[qm1::kParamCount];
            for (int id = 0; id < qm1::kParamCount; ++id)
                values[id] = qm1::paramTable[id].defaultValue;
            for (int k = 0; k < p.count && k < qm1::kMaxOverrides; ++k)
                if (p.ids[k] >= 0 && p.ids[k] < qm1::kParamCount)
                    values[p.ids[k]] = p.values[k];
            blob = {'Z', 'D', 'M', '1'};
            putU32(blob, 2);
            putU32(blob, qm1::kParamCount);
            for (float v : values)
                putF32(blob, v);
            putU32(blob, uint32_t(row));
            putU32(blob, uint32_t(path.size()));
            blob.insert(blob.end(), path.begin(), path.end());
        }
        out.push_back({std::string(qm1::presetName(p)),
                       [blob](zdp::IOndrelPlugin& plugin) { return !blob.empty() && load(plugin, blob); }});
    }
}

// Every section mode with every articulation: the mode is stored at offset 8
// of the plug-in's own state, the articulation is parameter 0.
void stringsPrograms(std::vector<Program>& out)
{
    static const char* const modes[] = {"Full Strings", "Violins", "Violas", "Cellos", "Basses", "Solo Violin"};
    static const char* const articulations[] = {"Sustain", "Tremolo", "Spiccato", "Pizzicato"};
    for (int mode = 0; mode < 6; ++mode)
        for (int a = 0; a < 4; ++a)
            out.push_back({std::string(modes[mode]) + " / " + articulations[a], [mode, a](zdp::IOndrelPlugin& plugin) {
                               std::vector<unsigned char> blob = savedState(plugin);
                               if (blob.size() < 12)
                                   return false;
                               for (int k = 0; k < 4; ++k)
                                   blob[size_t(8 + k)] = static_cast<unsigned char>(uint32_t(mode) >> (8 * k));
                               if (!load(plugin, blob))
                                   return false;
                               plugin.setParameter(0, float(a));
                               return true;
                           }});
}

// A drum machine kit as its program list leaves it: every pad's values, the
// kit's volume and the library recordings of its sample pads ("ZDDM", version 2).
void drumMachinePrograms(const Subject& s, std::vector<Program>& out)
{
    constexpr int kValues = 258;
    for (int kit = 0; kit < drumsynth::kKitCount; ++kit) {
        const drumsynth::Kit& k = drumsynth::kits()[kit];
        std::vector<float> values(kValues, 0.0f);
        for (const zdp::ZdpParamInfo& row : s.rows)
            if (row.id < kValues)
                values[row.id] = row.defaultValue;
        for (int pad = 0; pad < drumsynth::kPadCount; ++pad) {
            const drumsynth::PadParams& p = k.pads[pad];
            const float fields[] = {float(p.sound), p.level, p.pan,   p.tune,   p.decay,
                                    p.tone,         p.snap,  p.drive, p.filter, float(p.choke)};
            for (int f = 0; f < 10; ++f)
                values[size_t(pad * 16 + f)] = fields[f];
        }
        values[256] = k.volumeDb;
        std::vector<unsigned char> blob = {'Z', 'D', 'D', 'M'};
        putU32(blob, 2);
        putU32(blob, uint32_t(kit));
        putU32(blob, kValues);
        for (float v : values)
            putF32(blob, v);
        for (int pad = 0; pad < drumsynth::kPadCount; ++pad) {
            std::string ref;
            if (k.pads[pad].sound == drumsynth::kSampleModel && k.samples[pad] != nullptr)
                ref = std::string("lib:") + k.samples[pad];
            blob.push_back(static_cast<unsigned char>(ref.size()));
            blob.push_back(static_cast<unsigned char>(ref.size() >> 8));
            blob.insert(blob.end(), ref.begin(), ref.end());
        }
        out.push_back({k.name, [blob](zdp::IOndrelPlugin& plugin) { return load(plugin, blob); }});
    }
}

// A stepped row a user picks programs or kits with, every value of it; false
// when the plug-in has none.
bool rowPrograms(const Subject& s, std::vector<Program>& out)
{
    for (const zdp::ZdpParamInfo& row : s.rows) {
        const std::string_view name = row.name;
        if (!(row.flags & zdp::kParamStepped) || (name != "Program" && name != "Kit"))
            continue;
        for (float v = row.minValue; v <= row.maxValue; v += 1.0f)
            out.push_back(
                {std::string(row.name) + " " + std::to_string(int(v)), [id = row.id, v](zdp::IOndrelPlugin& p) {
                     p.setParameter(id, v);
                     return true;
                 }});
        return true;
    }
    return false;
}

} // namespace

std::vector<Program> programsOf(const Subject& s)
{
    std::vector<Program> out;
    if (!s.instrument())
        return out;
    // The plug-in as created heads every list: what a user hears on opening
    // it is its own starting state, which need not be any listed program as
    // the list reaches it (a program it loads itself when prepared, on values
    // apart from its defaults). A host that took the state at insertion puts
    // it back while the plug-in plays (an undo past the first edit, a project
    // reopened with the audio running): the same starting state.
    out.push_back({"as created", [](zdp::IOndrelPlugin&) { return true; }});
    out.push_back({"as created, its state at creation restored while it plays",
                   [](zdp::IOndrelPlugin&) { return true; },
                   [](zdp::IOndrelPlugin& plugin) {
                       const Instance created;
                       const std::vector<unsigned char> blob = savedState(*created.plugin);
                       plugin.loadState(blob.data(), int(blob.size()));
                   }});
    const std::string id = s.id();
    if (id == "ondrel.ondsynth")
        synthPrograms(s, out);
    else if (id == "ondrel.qm1")
        keysPrograms(s, out);
    else if (id == "ondrel.strings")
        stringsPrograms(out);
    else if (id == "ondrel.drummachine")
        drumMachinePrograms(s, out);
    else if (id == "ondrel.ondbass")
        bassPrograms(s, out);
    else if (id == "ondrel.ternsynth")
        trioPrograms(s, out);
    else if (id == "ondrel.organ")
        organPrograms(s, out);
    else
        rowPrograms(s, out);
    return out;
}

} // namespace conformance
