#include "InstrumentPeers.h"
#include "Lv2Features.h"

#include <fluidsynth.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>

namespace ondrel::host {
namespace {

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// General MIDI "Church Organ": looped samples that sustain while held.
constexpr int kProgram = 19;

double medianSeconds(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    return times[times.size() / 2];
}

double powerDb(double meanSquare)
{
    return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -INFINITY;
}

struct Fluid {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    ~Fluid()
    {
        if (synth)
            delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
};

// Calls strike(offset, first) for each strike of the notes falling in the
// block [played, played + frames): the first at frame 0, then one every
// spec.strikeEvery frames; and release(offset) spec.noteLength after each
// strike when a length is given. Calls come in the order of their offsets.
void strikesIn(const InstrumentPeerSpec& spec, long long played, long long frames,
               const std::function<void(int offset, bool first)>& strike,
               const std::function<void(int offset)>& release = {})
{
    if (played == 0)
        strike(0, true);
    if (spec.strikeEvery <= 0)
        return;
    const long long end = played + frames;
    for (long long at = (played / spec.strikeEvery) * spec.strikeEvery; at < end; at += spec.strikeEvery) {
        if (at >= played && at > 0)
            strike(int(at - played), false);
        const long long off = at + spec.noteLength;
        if (spec.noteLength > 0 && release && off >= played && off < end)
            release(int(off - played));
    }
}

// One configuration timed: optionally the notes played, `runs` passes after one untimed pass.
std::optional<double> fluidPass(const InstrumentPeerSpec& spec, bool held, int& voices, double& rmsDb,
                                std::string& error)
{
    Fluid f;
    fluid_settings_setnum(f.settings, "synth.sample-rate", spec.rate);
    fluid_settings_setint(f.settings, "synth.polyphony", 256);
    fluid_settings_setint(f.settings, "synth.reverb.active", 0);
    fluid_settings_setint(f.settings, "synth.chorus.active", 0);
    fluid_settings_setint(f.settings, "synth.cpu-cores", 1);
    f.synth = new_fluid_synth(f.settings);
    if (!f.synth || fluid_synth_sfload(f.synth, kSoundFont, 1) == FLUID_FAILED) {
        error = std::string("FluidSynth cannot load ") + kSoundFont + ".";
        return std::nullopt;
    }
    fluid_synth_program_change(f.synth, 0, kProgram);
    std::vector<float> left(size_t(spec.blockSize)), right(size_t(spec.blockSize));
    // FluidSynth takes events between blocks: a strike lands on the start of its block.
    long long played = 0;
    const auto strike = [&](int, bool first) {
        for (int note : spec.notes) {
            if (!first)
                fluid_synth_noteoff(f.synth, 0, note);
            fluid_synth_noteon(f.synth, 0, note, 102);
        }
    };
    double sum = 0.0;
    const auto pass = [&](bool levels) {
        const auto start = std::chrono::steady_clock::now();
        for (long long pos = 0; pos < spec.frames; pos += spec.blockSize) {
            const int n = int(std::min<long long>(spec.blockSize, spec.frames - pos));
            if (held)
                strikesIn(spec, played, n, strike);
            fluid_synth_write_float(f.synth, n, left.data(), 0, 1, right.data(), 0, 1);
            played += n;
            if (levels)
                for (int i = 0; i < n; ++i)
                    sum += double(left[size_t(i)]) * left[size_t(i)] + double(right[size_t(i)]) * right[size_t(i)];
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    pass(true);
    voices = fluid_synth_get_active_voice_count(f.synth);
    rmsDb = powerDb(sum / (2.0 * double(spec.frames)));
    std::vector<double> times;
    for (int i = 0; i < std::max(1, spec.runs); ++i)
        times.push_back(pass(false));
    return medianSeconds(times) * 1e9 / double(spec.frames);
}

constexpr const char* kSamplv1File = "http://samplv1.sourceforge.net/lv2#P101_SAMPLE_FILE";

// An LV2 instrument as the bench plays it.
struct Lv2Instrument {
    const char* uri;
    const char* name;
    std::vector<std::pair<std::string, float>> controls; // by symbol; the others at their defaults
    bool sendsSample = false;                            // patch:Set of samplv1's sample file before playing
    // Plug-ins that finish work on threads of their own (samplv1, synthv1)
    // get time to settle after set-up and before they are freed.
    bool settles = false;
    // One output (Nekobi): it counts as both channels of a stereo frame.
    bool mono = false;
};

// Runs `measure` in a child process, up to three times: samplv1's own
// scheduler thread now and then crashes it (a use after free inside samplv1,
// more often with many voices), the Calf Wavetable writes past its own object
// (seen under the sanitizers, whose allocations end where the object does),
// and neither must end the benchmark.
std::optional<VoiceCost> isolated(const std::function<std::optional<VoiceCost>(std::string&)>& measure,
                                  std::string& error)
{
    struct Answer {
        bool ok;
        VoiceCost cost;
        char error[256];
    };
    static_assert(std::is_trivially_copyable_v<Answer>);
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fds[2];
        if (pipe(fds) != 0) {
            error = "cannot create a pipe for the peer's process.";
            return std::nullopt;
        }
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            // A peer's fault ends the child at once: the sanitizers' handler,
            // run in a forked child, can hang instead of exiting.
            for (int sig : {SIGSEGV, SIGBUS, SIGFPE})
                std::signal(sig, SIG_DFL);
            close(fds[0]);
            Answer a{};
            std::string e;
            const auto cost = measure(e);
            a.ok = cost.has_value();
            if (cost)
                a.cost = *cost;
            std::snprintf(a.error, sizeof a.error, "%s", e.c_str());
            const ssize_t written = write(fds[1], &a, sizeof a);
            _exit(written == ssize_t(sizeof a) ? 0 : 1);
        }
        close(fds[1]);
        Answer a{};
        const ssize_t got = child > 0 ? read(fds[0], &a, sizeof a) : -1;
        close(fds[0]);
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
        if (got == ssize_t(sizeof a)) {
            if (!a.ok)
                error = a.error;
            return a.ok ? std::optional<VoiceCost>(a.cost) : std::nullopt;
        }
        error = child > 0 && WIFSIGNALED(status)
                    ? "the peer crashed (signal " + std::to_string(WTERMSIG(status)) + ") three times in a row."
                    : "the peer's process did not answer.";
    }
    return std::nullopt;
}

// One instance set up, timed idle and then with the notes played.
std::optional<VoiceCost> lv2InstrumentRun(LilvWorld* world, const LilvPlugin* plugin, const Lv2Instrument& peer,
                                          const InstrumentPeerSpec& spec, std::string& error)
{
    UridMap urids;
    InPlaceWorker worker;
    LV2_Worker_Schedule schedule{&worker, &InPlaceWorker::schedule};
    const LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
    Lv2Features features(urids, spec.blockSize, spec.rate, &scheduleFeature);

    LilvInstance* instance = lilv_plugin_instantiate(plugin, spec.rate, features.list());
    if (!instance) {
        error = std::string(peer.name) + " did not instantiate.";
        return std::nullopt;
    }
    // Its library stays mapped to the end of the process (see Lv2Bench).
    if (char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr)) {
        dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        lilv_free(path);
    }
    worker.handle = lilv_instance_get_handle(instance);
    worker.iface =
        static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));

    // Ports: audio inputs silent, controls at their defaults but those the
    // peer sets, the atom input carrying our events.
    const size_t frames = size_t(spec.blockSize);
    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    std::vector<float> defaults(portCount), controls(portCount, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    std::vector<std::vector<float>> audio;
    std::vector<float*> outs;
    constexpr size_t kAtomBytes = 16384;
    std::vector<uint64_t> atomIn(kAtomBytes / 8), atomOut(kAtomBytes / 8);
    LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
    audio.reserve(portCount);
    for (uint32_t p = 0; p < portCount; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        void* where = nullptr;
        if (lilv_port_is_a(plugin, port, audioClass)) {
            where = audio.emplace_back(frames, 0.0f).data();
            if (!input)
                outs.push_back(static_cast<float*>(where));
        } else if (lilv_port_is_a(plugin, port, controlClass)) {
            controls[p] = std::isnan(defaults[p]) ? 0.0f : defaults[p];
            const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            for (const auto& [name, value] : peer.controls)
                if (name == symbol)
                    controls[p] = value;
            where = &controls[p];
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            where = input ? atomIn.data() : atomOut.data();
        }
        lilv_instance_connect_port(instance, p, where);
    }
    for (LilvNode* node : {audioClass, controlClass, atomClass, inputClass})
        lilv_node_free(node);
    if (peer.mono && outs.size() == 1)
        outs.push_back(outs[0]);
    if (outs.size() < 2) {
        lilv_instance_free(instance);
        error = std::string(peer.name) + " has no stereo output.";
        return std::nullopt;
    }
    lilv_instance_activate(instance);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, features.uridMap());
    const LV2_URID chunk = urids.map(LV2_ATOM__Chunk);
    const LV2_URID midiEvent = urids.map(LV2_MIDI__MidiEvent);
    // Fills the atom input with the block's events: the sample file, notes, or nothing.
    const auto events = [&](const std::function<void()>& write) {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(atomIn.data()), kAtomBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (write)
            write();
        lv2_atom_forge_pop(&forge, &sequence);
        *reinterpret_cast<LV2_Atom*>(atomOut.data()) = {uint32_t(kAtomBytes - sizeof(LV2_Atom)), chunk};
    };
    const auto block = [&](uint32_t n) {
        lilv_instance_run(instance, n);
        worker.drain();
    };
    if (peer.sendsSample) {
        events([&] {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, urids.map(kSamplv1File));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
            lv2_atom_forge_path(&forge, spec.samplePath.c_str(), uint32_t(spec.samplePath.size()));
            lv2_atom_forge_pop(&forge, &object);
        });
        block(uint32_t(frames));
    }
    if (peer.settles)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto midi = [&](int offset, uint8_t status, int note, uint8_t velocity = 102) {
        const uint8_t message[3] = {status, uint8_t(note), velocity};
        lv2_atom_forge_frame_time(&forge, offset);
        lv2_atom_forge_atom(&forge, 3, midiEvent);
        lv2_atom_forge_write(&forge, message, 3);
    };
    bool playing = false;
    long long played = 0;
    double sum = 0.0;
    const auto pass = [&](bool levels) {
        const auto start = std::chrono::steady_clock::now();
        for (long long pos = 0; pos < spec.frames; pos += spec.blockSize) {
            const uint32_t n = uint32_t(std::min<long long>(spec.blockSize, spec.frames - pos));
            events([&] {
                if (playing && !spec.pattern.empty() && spec.patternLength > 0) {
                    const long long loop = spec.patternLength;
                    for (long long base = played / loop * loop; base < played + n; base += loop)
                        for (const auto& h : spec.pattern)
                            if (base + h.frame >= played && base + h.frame < played + n)
                                midi(int(base + h.frame - played), 0x90, h.note,
                                     uint8_t(std::clamp(std::lround(h.velocity * 127.0f), 1L, 127L)));
                } else if (playing)
                    strikesIn(
                        spec, played, n,
                        [&](int offset, bool first) {
                            for (int note : spec.notes)
                                if (!first && spec.noteLength <= 0)
                                    midi(offset, 0x80, note);
                            for (int note : spec.notes)
                                midi(offset, 0x90, note);
                        },
                        [&](int offset) {
                            for (int note : spec.notes)
                                midi(offset, 0x80, note);
                        });
            });
            block(n);
            played += n;
            if (levels)
                for (uint32_t i = 0; i < n; ++i)
                    sum += double(outs[0][i]) * outs[0][i] + double(outs[1][i]) * outs[1][i];
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const auto timed = [&] {
        std::vector<double> times;
        for (int i = 0; i < std::max(1, spec.runs); ++i)
            times.push_back(pass(false));
        return medianSeconds(times) * 1e9 / double(spec.frames);
    };
    VoiceCost cost;
    pass(false);
    cost.idleNsPerFrame = timed();
    playing = true;
    played = 0;
    pass(true);
    cost.outputRmsDb = powerDb(sum / (2.0 * double(spec.frames)));
    cost.heldNsPerFrame = timed();
    cost.voices = int(spec.notes.size());
    lilv_instance_deactivate(instance);
    if (peer.settles)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    lilv_instance_free(instance);
    return cost;
}

std::optional<VoiceCost> lv2InstrumentCost(const Lv2Instrument& peer, const InstrumentPeerSpec& spec,
                                           std::string& error)
{
    if (peer.sendsSample && spec.samplePath.empty()) {
        error = "no sample for samplv1: give --peer-sample file.wav.";
        return std::nullopt;
    }
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, peer.uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    std::optional<VoiceCost> result;
    if (!plugin)
        error = std::string(peer.name) + " is not installed.";
    else
        result = isolated([&](std::string& e) { return lv2InstrumentRun(world, plugin, peer, spec, e); }, error);
    lilv_world_free(world);
    return result;
}

std::optional<VoiceCost> fluidSynthCost(const InstrumentPeerSpec& spec, std::string& error)
{
    VoiceCost cost;
    int idleVoices = 0;
    double idleDb = 0.0;
    const auto idle = fluidPass(spec, false, idleVoices, idleDb, error);
    const auto held = idle ? fluidPass(spec, true, cost.voices, cost.outputRmsDb, error) : std::nullopt;
    if (!held)
        return std::nullopt;
    cost.idleNsPerFrame = *idle;
    cost.heldNsPerFrame = *held;
    return cost;
}

InstrumentPeer lv2Peer(Lv2Instrument peer, std::string label)
{
    std::string name = peer.name;
    return {std::move(name), std::move(label),
            [peer = std::move(peer)](const InstrumentPeerSpec& spec, std::string& error) {
                return lv2InstrumentCost(peer, spec, error);
            }};
}

} // namespace

std::vector<InstrumentPeer> instrumentPeersFor(const std::string& id)
{
    if (id == "ondrel.ondbass")
        return {lv2Peer({"http://distrho.sf.net/plugins/Nekobi", "Nekobi", {}, false, false, true},
                        "Nekobi (LV2 through lilv, DPF), its default patch, mono output")};
    if (id == "ondrel.fm") {
        // Debian's one FM instrument: two operators, eight voices.
        return {lv2Peer({"http://drobilla.net/plugins/mda/DX10", "mda DX10", {}, false, false},
                        "mda DX10 (LV2 through lilv, mda-lv2), its default patch")};
    }
    if (id == "ondrel.ternsynth") {
        // synthv1 builds its Qt application object even without its editor.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return {lv2Peer({"http://synthv1.sourceforge.net/lv2", "synthv1", {}, false, true},
                        "synthv1 (LV2 through lilv), its default patch, effects off as they are by default"),
                lv2Peer({"http://drobilla.net/plugins/mda/JX10", "JX10", {}, false, false},
                        "mda JX10 (LV2 through lilv), its default patch")};
    }
    if (id == "ondrel.drummachine" || id == "ondrel.drumcomputer")
        return {lv2Peer({"http://gareus.org/oss/lv2/avldrums#BlackPearl", "avldrums", {}, false, true},
                        "avldrums (LV2 through lilv), its Black Pearl kit, a sample player")};
    if (id == "ondrel.ondsynth") {
        // synthv1 builds its Qt application object even without its editor.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return {lv2Peer({"http://synthv1.sourceforge.net/lv2", "synthv1", {}, false, true},
                        "synthv1 (LV2 through lilv), its default patch, effects off as they are by default"),
                lv2Peer({"http://calf.sourceforge.net/plugins/Wavetable", "Calf Wavetable", {}, false, false},
                        "Calf Wavetable (LV2 through lilv), its default patch")};
    }
    if (id == "ondrel.organ") {
        return {lv2Peer({"http://gareus.org/oss/lv2/b_synth", "setBfree", {}, false, false},
                        "setBfree (LV2 through lilv), its default registration, Leslie and reverb as they are by "
                        "default"),
                lv2Peer({"http://calf.sourceforge.net/plugins/Organ", "Calf Organ", {}, false, false},
                        "Calf Organ (LV2 through lilv), its default registration")};
    }
    const std::string fluidLabel = std::string("FluidSynth ") + fluid_version_str() + ", TimGM6mb program " +
                                   std::to_string(kProgram) + " (Church Organ, looped), reverb and chorus off";
    if (id == "ondrel.soundfont")
        return {{"FluidSynth", fluidLabel, fluidSynthCost, true}};
    if (id == "ondrel.a2ie") {
        // The wavetable layer's nearest peer, and one sample-playing voice
        // for scale.
        return {lv2Peer({"http://calf.sourceforge.net/plugins/Wavetable", "Calf Wavetable", {}, false, false},
                        "Calf Wavetable (LV2 through lilv), its default patch"),
                {"FluidSynth", fluidLabel, fluidSynthCost}};
    }
    return {{"FluidSynth", fluidLabel, fluidSynthCost},
            lv2Peer({"http://samplv1.sourceforge.net/lv2", "samplv1", {{"GEN1_LOOP", 1.0f}}, true, true},
                    "samplv1 (LV2 through lilv), the same looped tone as its sample, loop on, effects at their "
                    "defaults")};
}

} // namespace ondrel::host
