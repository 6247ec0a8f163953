/*
 * Runs installed LV2 plug-ins over a programme and times them, as reference points for our own
 * effects. A table maps a word in our plug-in's id to its peers; lv2PeersFor picks the rows, and
 * Lv2Host::run takes one peer from port discovery to its median time. The order within run
 * matters: features and workers exist before the instances, buffers are connected and saved state
 * restored before activation, and the instances are freed before what they point at. One untimed
 * pass measures levels, then the timed passes go on with the same instances.
 */
#include "Lv2Bench.h"
#include "Lv2Features.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <memory>
#include <unordered_map>

namespace ondrel::host {
namespace {

struct PeerRow {
    // Sought anywhere in our plug-in's id; a leading dot, as in `.eq` or `.amp`, keeps the short
    // words from matching inside longer ones.
    const char* idWord;
    const char* role;
    const char* label;
    const char* uri;
    // Control ports by symbol, with the value in the port's own unit. Where that is a linear gain,
    // the decibels in `setting` follow from it: 0.1 is 20 * log10(0.1) = -20 dB, 0.251 about -12
    // dB and 0.063 about -24 dB. An empty list leaves the peer at its defaults.
    std::vector<std::pair<std::string, float>> controls;
    // Text only: nothing is set from it, so it has to be changed together with `controls`.
    const char* setting;
};

// Per effect a full-featured peer and a lean one (the pitch corrector has only
// the one Debian packages; the imager a second full-featured one), from
// x42-plugins, calf-plugins, lsp-plugins-lv2, invada-studio-plugins-lv2,
// guitarix-lv2 and mda-lv2, dragonfly-reverb-lv2 for the reverb and
// zam-plugins for the saturation. The first row whose word
// our id holds decides the effect; its neighbours with the same word are its
// other peers. Dynamics peers get a setting under which the drums and noise
// programmes make them work.
const PeerRow kPeerRows[] = {
    {"multiband",
     "full-featured",
     "Calf Multiband Compressor",
     "http://calf.sourceforge.net/plugins/MultibandCompressor",
     {},
     "defaults (-12 dB threshold, 2:1 in every band)"},
    {"multiband", "lean", "mda MultiBand", "http://drobilla.net/plugins/mda/MultiBand", {}, "defaults"},
    {"compressor",
     "full-featured",
     "LSP Compressor Stereo",
     "http://lsp-plug.in/plugins/lv2/compressor_stereo",
     {{"al", 0.1f}},
     "threshold -20 dB, 4:1"},
    {"compressor",
     "lean",
     "x42 darc",
     "http://gareus.org/oss/lv2/darc#stereo",
     {{"Ratio", 0.5f}},
     "threshold -30 dB, ratio control at half"},
    {"limiter",
     "full-featured",
     "LSP Limiter Stereo",
     "http://lsp-plug.in/plugins/lv2/limiter_stereo",
     {{"th", 0.251f}},
     "threshold -12 dB"},
    {"limiter", "lean", "x42 dpl", "http://gareus.org/oss/lv2/dpl#stereo", {{"threshold", -10.0f}}, "threshold -10 dB"},
    {"deesser",
     "full-featured",
     "Calf Deesser",
     "http://calf.sourceforge.net/plugins/Deesser",
     {{"mode", 0.0f}, {"threshold", 0.063f}},
     "split mode, threshold -24 dB, 3:1"},
    {"deesser",
     "lean",
     "mda DeEss",
     "http://drobilla.net/plugins/mda/DeEss",
     {{"thresh", 0.1f}},
     "threshold control at 0.1"},
    {"transient",
     "full-featured",
     "Calf Transient Designer",
     "http://calf.sourceforge.net/plugins/TransientDesigner",
     {{"attack_boost", 0.5f}, {"release_boost", -0.5f}},
     "attack +50 %, sustain -50 %"},
    {"transient",
     "lean",
     "mda Transient",
     "http://drobilla.net/plugins/mda/Transient",
     {{"attack", 0.75f}, {"release", 0.25f}},
     "attack up, release down by a quarter of the range"},
    {"gate",
     "full-featured",
     "LSP Gate Stereo",
     "http://lsp-plug.in/plugins/lv2/gate_stereo",
     {{"gt", 0.251f}},
     "threshold -12 dB"},
    {"gate",
     "lean",
     "Calf Gate",
     "http://calf.sourceforge.net/plugins/Gate",
     {{"threshold", 0.251f}},
     "threshold -12 dB, 2:1"},
    {"pump",
     "full-featured",
     "LSP Sidechain Compressor Stereo",
     "http://lsp-plug.in/plugins/lv2/sc_compressor_stereo",
     {{"sct", 1.0f}, {"al", 0.1f}},
     "external sidechain fed the programme, threshold -20 dB, 4:1"},
    {"pump",
     "lean",
     "Calf Sidechain Compressor",
     "http://calf.sourceforge.net/plugins/SidechainCompressor",
     {{"sc_route", 1.0f}},
     "external sidechain fed the programme, threshold -18 dB, 2:1"},
    {".eq",
     "full-featured",
     "LSP Parametric x16 Stereo",
     "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo",
     {{"ft_0", 1.0f},
      {"f_0", 100.0f},
      {"g_0", 2.0f},
      {"ft_1", 1.0f},
      {"f_1", 1000.0f},
      {"g_1", 0.5f},
      {"ft_2", 1.0f},
      {"f_2", 4000.0f},
      {"g_2", 2.0f},
      {"ft_3", 1.0f},
      {"f_3", 10000.0f},
      {"g_3", 0.5f}},
     "four bells at 100 Hz, 1, 4 and 10 kHz, +-6 dB"},
    {".eq",
     "lean",
     "x42 fil4",
     "http://gareus.org/oss/lv2/fil4#stereo",
     {{"gain1", 6.0f}, {"gain2", -6.0f}, {"gain3", 6.0f}, {"gain4", -6.0f}},
     "its four bells at +-6 dB"},
    {".filter", "full-featured", "Calf Filter", "http://calf.sourceforge.net/plugins/Filter", {}, "defaults"},
    {".filter", "lean", "invada filter", "http://invadarecords.com/plugins/lv2/filter/lpf/stereo", {}, "defaults"},
    {"phaser", "full-featured", "Calf Phaser", "http://calf.sourceforge.net/plugins/Phaser", {}, "defaults"},
    {"phaser", "lean", "invada phaser", "http://invadarecords.com/plugins/lv2/phaser/stereo", {}, "defaults"},
    {"flanger", "full-featured", "Calf Flanger", "http://calf.sourceforge.net/plugins/Flanger", {}, "defaults"},
    {"flanger",
     "lean",
     "guitarix flanger",
     "http://guitarix.sourceforge.net/plugins/gx_flanger#_flanger",
     {},
     "defaults, one instance per channel"},
    {"chorus", "full-featured", "Calf Multi Chorus", "http://calf.sourceforge.net/plugins/MultiChorus", {}, "defaults"},
    {"chorus",
     "lean",
     "guitarix chorus",
     "http://guitarix.sourceforge.net/plugins/gx_chorus_stereo#_chorus_stereo",
     {},
     "defaults"},
    {"delay",
     "full-featured",
     "Calf Vintage Delay",
     "http://calf.sourceforge.net/plugins/VintageDelay",
     {},
     "defaults"},
    {"delay", "lean", "mda Delay", "http://drobilla.net/plugins/mda/Delay", {}, "defaults"},
    {"bitcrush", "full-featured", "Calf Crusher", "http://calf.sourceforge.net/plugins/Crusher", {}, "defaults"},
    {"bitcrush", "lean", "mda Degrade", "http://drobilla.net/plugins/mda/Degrade", {}, "defaults"},
    // The only pitch corrector Debian packages; mono, so one per channel.
    {"autotune",
     "full-featured",
     "x42 fat1",
     "http://gareus.org/oss/lv2/fat1",
     {},
     "defaults, one instance per channel"},
    {"reverb",
     "full-featured",
     "Dragonfly Hall Reverb",
     "https://github.com/michaelwillis/dragonfly-reverb",
     {},
     "defaults"},
    {"reverb",
     "lean",
     "zita-rev1",
     "http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo",
     {},
     "defaults"},
    {"tape",
     "full-featured",
     "Calf Tape Simulator",
     "http://calf.sourceforge.net/plugins/TapeSimulator",
     {},
     "defaults"},
    {"tape", "lean", "guitarix tape", "http://guitarix.sourceforge.net/plugins/gxtape_st#tape", {}, "defaults"},
    // The amp with its cabinet, and the cabinet's convolution alone (mono, so
    // one per channel).
    {".amp",
     "full-featured",
     "guitarix stereo amp",
     "http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST",
     {},
     "defaults"},
    {".amp",
     "lean",
     "guitarix cabinet",
     "http://guitarix.sourceforge.net/plugins/gx_cabinet#CABINET",
     {},
     "defaults, one instance per channel"},
    {"saturation", "full-featured", "Calf Saturator", "http://calf.sourceforge.net/plugins/Saturator", {}, "defaults"},
    // A DPF plug-in, like Dragonfly.
    {"saturation", "lean", "ZamAutoSat", "urn:zamaudio:ZamAutoSat", {}, "defaults"},
    // x42 Balance: trim, balance, channel routing and phase per channel, the
    // utility's own work without its filters.
    {"utility", "full-featured", "x42 Balance", "http://gareus.org/oss/lv2/balance", {}, "defaults"},
    {"autopan", "full-featured", "Calf Pulsator", "http://calf.sourceforge.net/plugins/Pulsator", {}, "defaults"},
    {"autopan", "lean", "mda RoundPan", "http://drobilla.net/plugins/mda/RoundPan", {}, "defaults"},
    // The cheapest slice repeater Debian packages; its defaults repeat slices.
    {"shuffle", "lean", "mda RePsycho", "http://drobilla.net/plugins/mda/RePsycho", {}, "defaults"},
    // Both take the programme as carrier and as modulator.
    {"vocoder", "full-featured", "Calf Vocoder", "http://calf.sourceforge.net/plugins/Vocoder", {}, "defaults"},
    {"vocoder", "lean", "mda Vocoder", "http://drobilla.net/plugins/mda/Vocoder", {}, "defaults"},
    // The imager is held to Calf Stereo Tools; the multiband enhancer (a
    // three-band width like ours) and mda Image (a bare M/S matrix) give scale.
    {"imager", "full-featured", "Calf Stereo Tools", "http://calf.sourceforge.net/plugins/StereoTools", {}, "defaults"},
    {"imager",
     "full-featured",
     "Calf Multiband Enhancer",
     "http://calf.sourceforge.net/plugins/MultibandEnhancer",
     {},
     "defaults"},
    {"imager", "lean", "mda Image", "http://drobilla.net/plugins/mda/Image", {}, "defaults"},
    // The cheapest loudness meter Debian packages; its full-featured peer is
    // libebur128 (LibraryPeers.h).
    {".meter", "lean", "x42 EBU R128 Meter", "http://gareus.org/oss/lv2/meters#EBUr128", {}, "defaults"},
};

double toDb(double meanSquare)
{
    // The argument is already squared, hence 10 and not 20: 0.25 gives about -6 dB. Silence gives
    // minus infinity without taking a logarithm of zero.
    return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -INFINITY;
}

enum class PortKind { AudioIn, AudioOut, ControlIn, ControlOut, CvIn, CvOut, AtomIn, AtomOut, Unused };

double cpuSeconds()
{
    // This clock counts the CPU time of all threads of the process, so work a peer hands to
    // threads of its own is in it, and the figure can exceed the wall time.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// What a peer's state interface retrieves on restore: the given properties
// as atom:Path values, and paths mapped as they are (the files are absolute).
struct PathState {
    std::vector<std::pair<LV2_URID, std::string>> values;
    LV2_URID pathType = 0;

    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        const auto* state = static_cast<const PathState*>(h);
        // An unknown key yields null, LV2's answer for a property that is not there. The size
        // counts the terminating zero, so `/a/b` is 5 bytes. The pointer leads into `values`,
        // which must stay unchanged while a restore runs.
        for (const auto& [urid, path] : state->values)
            if (urid == key) {
                *size = path.size() + 1;
                *type = state->pathType;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return path.c_str();
            }
        return nullptr;
    }
    // Returns a heap copy because the plug-in owns the result and gives it back through freePath,
    // whose std::free matches strdup.
    static char* samePath(LV2_State_Map_Path_Handle, const char* path) { return strdup(path); }
    static void freePath(LV2_State_Free_Path_Handle, char* path) { std::free(path); }
};

} // namespace

std::vector<Lv2Peer> lv2PeersFor(const std::string& ourId)
{
    const char* word = nullptr;
    // The order of the table matters here: `multiband` stands above `compressor`, so an id holding
    // both words gets the multiband peers.
    for (const PeerRow& row : kPeerRows)
        if (ourId.find(row.idWord) != std::string::npos) {
            word = row.idWord;
            break;
        }
    std::vector<Lv2Peer> peers;
    // A second walk collects each row with that word, in table order; `imager` has three. The text
    // is compared, not the pointers, as equal literals need not share an address.
    for (const PeerRow& row : kPeerRows)
        if (word && std::string(row.idWord) == word)
            peers.push_back({row.role, row.label, row.uri, row.controls, row.setting, {}});
    return peers;
}

struct Lv2Host::World {
    LilvWorld* world = lilv_world_new();
    UridMap urids;

    World() { lilv_world_load_all(world); }
    ~World() { lilv_world_free(world); }

    // The result belongs to the world: callers must not free it, and it lasts as long as the world
    // does. Only the URI node is ours to free. Null when no such plug-in was found.
    const LilvPlugin* plugin(const std::string& uri) const
    {
        LilvNode* node = lilv_new_uri(world, uri.c_str());
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return p;
    }
};

// Constructor and destructor stand here, where World is complete, because unique_ptr needs the
// full type to delete it.
Lv2Host::Lv2Host() : world_(std::make_unique<World>()) {}

Lv2Host::~Lv2Host() = default;

bool Lv2Host::installed(const std::string& uri) const
{
    return world_->plugin(uri) != nullptr;
}

// Takes one peer through setup, an untimed pass and `runs` timed ones. `error` must be empty on
// entry: the port loop and the checks after it take any text in it for a failure. Failures before
// instantiation just return; later ones go through cleanUp first.
std::optional<Lv2Run> Lv2Host::run(const Lv2Peer& peer, const testhost::Audio& in, int blockSize, int runs,
                                   std::string& error)
{
    const LilvPlugin* plugin = world_->plugin(peer.uri);
    if (!plugin) {
        error = peer.uri + " is not installed.";
        return std::nullopt;
    }
    // Later code reads channels 0 and 1, steps by blockSize and divides by the frame count, so
    // none of these may be missing or zero. Written as a negated comparison, the rate check also
    // turns away NaN.
    if (blockSize < 1 || in.channels.size() < 2 || in.frames() < 1 || !(in.sampleRate > 0.0)) {
        error = "no programme to run.";
        return std::nullopt;
    }
    World& w = *world_;
    LilvWorld* lw = w.world;

    // Each of the up to two instances (a mono peer runs one per channel) gets
    // a worker of its own; Dragonfly requires one.
    std::vector<std::unique_ptr<InPlaceWorker>> workers;
    // Each struct holds a pointer to the one before it, and the plug-in may keep the last. Heap
    // objects keep their addresses when the vectors grow, and these vectors outlive the instances,
    // which cleanUp frees before run returns.
    std::vector<std::unique_ptr<LV2_Worker_Schedule>> schedules;
    std::vector<std::unique_ptr<LV2_Feature>> scheduleFeatures;
    std::vector<std::unique_ptr<Lv2Features>> instanceFeatures;
    for (int n = 0; n < 2; ++n) {
        workers.push_back(std::make_unique<InPlaceWorker>());
        schedules.push_back(
            std::make_unique<LV2_Worker_Schedule>(LV2_Worker_Schedule{workers.back().get(), &InPlaceWorker::schedule}));
        scheduleFeatures.push_back(
            std::make_unique<LV2_Feature>(LV2_Feature{LV2_WORKER__schedule, schedules.back().get()}));
        instanceFeatures.push_back(
            std::make_unique<Lv2Features>(w.urids, blockSize, in.sampleRate, scheduleFeatures.back().get()));
    }
    const Lv2Features& features = *instanceFeatures[0];

    // LV2 lets a plug-in refuse to start without its required features, so a gap is reported here
    // by name instead of as a failed instantiation.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH(nodes, i, required)
    {
        const std::string feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        if (!features.offers(feature)) {
            error = peer.label + " requires " + feature + ", which this host does not offer.";
            lilv_nodes_free(required);
            return std::nullopt;
        }
    }
    lilv_nodes_free(required);

    // Every port gets a buffer: audio inputs the programme, controls their
    // defaults or the peer's setting, atom inputs an empty sequence.
    LilvNode* audioClass = lilv_new_uri(lw, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri(lw, LV2_CORE__ControlPort);
    LilvNode* cvClass = lilv_new_uri(lw, LV2_CORE__CVPort);
    LilvNode* atomClass = lilv_new_uri(lw, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(lw, LV2_CORE__InputPort);
    LilvNode* optional = lilv_new_uri(lw, LV2_CORE__connectionOptional);
    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    std::vector<PortKind> kinds(portCount, PortKind::Unused);
    std::vector<float> defaults(portCount), minima(portCount), controls(portCount, 0.0f);
    // Lilv writes NaN where a port states no value; the choice of each control's start value below
    // relies on that.
    lilv_plugin_get_port_ranges_float(plugin, minima.data(), nullptr, defaults.data());
    int audioIns = 0, audioOuts = 0;
    for (uint32_t p = 0; p < portCount && error.empty(); ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, audioClass)) {
            kinds[p] = input ? PortKind::AudioIn : PortKind::AudioOut;
            ++(input ? audioIns : audioOuts);
        } else if (lilv_port_is_a(plugin, port, controlClass)) {
            kinds[p] = input ? PortKind::ControlIn : PortKind::ControlOut;
            controls[p] = !std::isnan(defaults[p]) ? defaults[p] : !std::isnan(minima[p]) ? minima[p] : 0.0f;
        } else if (lilv_port_is_a(plugin, port, cvClass)) {
            kinds[p] = input ? PortKind::CvIn : PortKind::CvOut;
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            kinds[p] = input ? PortKind::AtomIn : PortKind::AtomOut;
        } else if (!lilv_port_has_property(plugin, port, optional)) {
            error = peer.label + " has a port of a kind this host cannot connect.";
        }
    }
    for (LilvNode* node : {audioClass, controlClass, cvClass, atomClass, inputClass, optional})
        lilv_node_free(node);
    if (!error.empty())
        return std::nullopt;
    // Applied after the defaults, which they replace. An unknown symbol, or one of an output, ends
    // the run rather than letting the peer be timed at a setting other than the one reported.
    for (const auto& [symbol, value] : peer.controls) {
        LilvNode* node = lilv_new_string(lw, symbol.c_str());
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
        lilv_node_free(node);
        if (!port || kinds[lilv_port_get_index(plugin, port)] != PortKind::ControlIn) {
            error = peer.label + " has no control input \"" + symbol + "\".";
            return std::nullopt;
        }
        controls[lilv_port_get_index(plugin, port)] = value;
    }
    // A mono peer runs once per channel so that it, too, processes stereo frames.
    const bool mono = audioIns == 1 && audioOuts == 1;
    if (!mono && (audioIns < 2 || audioOuts < 2)) {
        error = peer.label + " is neither stereo nor mono.";
        return std::nullopt;
    }
    const int instanceCount = mono ? 2 : 1;

    struct Instance {
        LilvInstance* lilv = nullptr;
        std::vector<std::pair<uint32_t, int>> audioIns; // port, programme channel
        std::vector<float*> outs;                       // its audio outputs in port order
        InPlaceWorker* worker = nullptr;
    };
    constexpr size_t kAtomCapacity = 8192;
    const size_t blockFrames = size_t(blockSize);
    // Growing the outer vector moves the inner ones but not their storage, so pointers already
    // given to a port stay valid; the same holds for `atoms`.
    std::vector<std::vector<float>> buffers; // audio outputs and CV, one per connected port and instance
    // 64-bit elements give the 8-byte alignment atoms need; 8192 bytes are 1024 of them.
    std::vector<std::vector<uint64_t>> atoms;
    std::vector<LV2_Atom*> atomIns, atomOuts;
    std::vector<Instance> instances(static_cast<size_t>(instanceCount));
    for (int n = 0; n < instanceCount; ++n) {
        Instance& inst = instances[size_t(n)];
        inst.lilv = lilv_plugin_instantiate(plugin, in.sampleRate, instanceFeatures[size_t(n)]->list());
        if (!inst.lilv) {
            error = peer.label + " did not instantiate.";
            // Leaves the loop instead of returning, so that an instance made before this one is
            // freed; those not made keep a null pointer.
            break;
        }
        // The worker can be pointed at the plug-in only now, as the handle comes from
        // instantiation. The interface is null for a peer that has no worker extension.
        inst.worker = workers[size_t(n)].get();
        inst.worker->handle = lilv_instance_get_handle(inst.lilv);
        inst.worker->iface = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(inst.lilv, LV2_WORKER__interface));
        // The peer's library stays mapped to the end of the process, so that
        // what it leaves behind at exit is attributed to it rather than to
        // an unknown module.
        if (char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr)) {
            // RTLD_NOLOAD loads nothing new: the call only adds RTLD_NODELETE to the library lilv
            // has already mapped.
            dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            lilv_free(path);
        }
        int audioIn = 0;
        for (uint32_t p = 0; p < portCount; ++p) {
            void* where = nullptr;
            switch (kinds[p]) {
            case PortKind::AudioIn:
                // A mono instance reads the channel of its own number. Otherwise inputs alternate
                // left and right, so a sidechain pair at the third and fourth input gets the
                // programme too.
                inst.audioIns.emplace_back(p, mono ? n : audioIn++ % 2);
                continue; // connected per block, to the programme itself
            case PortKind::AudioOut:
            // The host writes nothing to CV inputs, so they stay at the zeros the buffer starts
            // with.
            case PortKind::CvIn:
            case PortKind::CvOut:
                where = buffers.emplace_back(blockFrames, 0.0f).data();
                if (kinds[p] == PortKind::AudioOut)
                    inst.outs.push_back(static_cast<float*>(where));
                break;
            // Both mono instances read the same floats, so the two channels run at one setting.
            // `controls` must not be resized from here on.
            case PortKind::ControlIn:
            case PortKind::ControlOut:
                // Outputs only get written; instances can share them.
                where = &controls[p];
                break;
            case PortKind::AtomIn:
            case PortKind::AtomOut:
                where = atoms.emplace_back(kAtomCapacity / sizeof(uint64_t), 0).data();
                (kinds[p] == PortKind::AtomIn ? atomIns : atomOuts).push_back(static_cast<LV2_Atom*>(where));
                break;
            case PortKind::Unused:
                break;
            }
            // Reached with null for an Unused port, which LV2 allows as the port is marked
            // connectionOptional.
            lilv_instance_connect_port(inst.lilv, p, where);
        }
    }
    // Lilv's instances are raw pointers, so each way out from here on has to call this once.
    const auto cleanUp = [&] {
        for (Instance& inst : instances)
            if (inst.lilv)
                lilv_instance_free(inst.lilv);
    };
    if (!error.empty()) {
        cleanUp();
        return std::nullopt;
    }
    if (!peer.statePaths.empty()) {
        PathState state;
        state.pathType = w.urids.map(LV2_ATOM__Path);
        for (const auto& [uri, path] : peer.statePaths)
            state.values.emplace_back(w.urids.map(uri.c_str()), path);
        // The same function serves both directions, to an abstract path and back to an absolute
        // one, as paths are not translated.
        LV2_State_Map_Path mapPath{nullptr, &PathState::samePath, &PathState::samePath};
        LV2_State_Free_Path freePath{nullptr, &PathState::freePath};
        const LV2_Feature mapFeature{LV2_STATE__mapPath, &mapPath};
        const LV2_Feature freeFeature{LV2_STATE__freePath, &freePath};
        for (size_t n = 0; n < instances.size() && error.empty(); ++n) {
            Instance& inst = instances[n];
            const auto* iface = static_cast<const LV2_State_Interface*>(
                lilv_instance_get_extension_data(inst.lilv, LV2_STATE__interface));
            // The list ends in null, as LV2 requires. The schedule feature is the instance's own,
            // so a load put off during the restore goes to the worker drained below.
            const LV2_Feature* restoreFeatures[] = {&mapFeature, &freeFeature, scheduleFeatures[n].get(), nullptr};
            // A peer without the interface counts as a failure too: it would otherwise be timed
            // without the state it was given.
            if (!iface || !iface->restore ||
                iface->restore(lilv_instance_get_handle(inst.lilv), &PathState::retrieve, &state,
                               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, restoreFeatures) != LV2_STATE_SUCCESS)
                error = peer.label + " did not restore its state.";
            // What the restore scheduled (loading the file) is done now.
            inst.worker->drain();
        }
        if (!error.empty()) {
            cleanUp();
            return std::nullopt;
        }
    }
    const LV2_URID sequence = w.urids.map(LV2_ATOM__Sequence), chunk = w.urids.map(LV2_ATOM__Chunk);
    for (Instance& inst : instances)
        lilv_instance_activate(inst.lilv);

    // One pass over the programme in blocks, as the benchmark drives ours;
    // with `levels` it also sums the input, the output and their difference.
    double sums[3] = {0.0, 0.0, 0.0};
    const int64_t total = in.frames();
    // Second result of `pass`, which returns the wall time; each pass overwrites it.
    double cpu = 0.0;
    const auto pass = [&](bool levels) {
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        // The last block may be short: 1000 frames in blocks of 256 run as 256, 256, 256 and 232.
        for (int64_t pos = 0; pos < total; pos += blockSize) {
            const uint32_t frames = uint32_t(std::min<int64_t>(blockSize, total - pos));
            // An empty sequence still has its 8-byte body header, hence that size and not 0.
            for (LV2_Atom* a : atomIns)
                *reinterpret_cast<LV2_Atom_Sequence*>(a) = {{sizeof(LV2_Atom_Sequence_Body), sequence}, {0, 0}};
            // A plug-in reads the room it has from the atom's size and then overwrites it with
            // what it wrote, so the size is set again for each block: 8192 - 8 = 8184 bytes after
            // the header.
            for (LV2_Atom* a : atomOuts)
                *a = {uint32_t(kAtomCapacity - sizeof(LV2_Atom)), chunk};
            for (Instance& inst : instances) {
                // The input ports move along the programme itself, which saves a copy. The
                // const_cast relies on the peer only reading its inputs, as later passes use the
                // same samples.
                for (const auto& [port, channel] : inst.audioIns)
                    lilv_instance_connect_port(inst.lilv, port,
                                               const_cast<float*>(in.channels[size_t(channel)].data() + pos));
                lilv_instance_run(inst.lilv, frames);
                // Inside the timed span, so what the peer puts off to its worker counts towards
                // its cost.
                inst.worker->drain();
            }
            // Timed passes skip the summing below, so it is not in their times.
            if (!levels)
                continue;
            for (int c = 0; c < 2; ++c) {
                // A mono peer's second channel is the second instance's output; from a stereo peer
                // the first two outputs are taken and further ones ignored.
                const float* out = mono ? instances[size_t(c)].outs[0] : instances[0].outs[size_t(c)];
                const float* x = in.channels[size_t(c)].data() + pos;
                for (uint32_t i = 0; i < frames; ++i) {
                    sums[0] += double(x[i]) * x[i];
                    sums[1] += double(out[i]) * out[i];
                    // Sample by sample, with no allowance for latency: a peer that only delays the
                    // sound shows a difference too.
                    sums[2] += (double(out[i]) - x[i]) * (double(out[i]) - x[i]);
                }
            }
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = cpuSeconds() - cpuStart;
        return wall;
    };
    // Fills the sums and gets first-use work and cold caches out of the way before timing. The
    // instances are not reset between passes, so each pass goes on from the state the last one
    // left.
    pass(true);
    std::vector<std::pair<double, double>> times; // wall, CPU
    // With no runs the list stays empty, and the levels are still returned.
    for (int i = 0; i < runs; ++i) {
        const double wall = pass(false);
        times.emplace_back(wall, cpu);
    }
    // Undoes the activation before the instances are freed, the order LV2 asks for.
    for (Instance& inst : instances)
        lilv_instance_deactivate(inst.lilv);
    cleanUp();

    Lv2Run r;
    const double samples = 2.0 * double(total);
    r.inputRmsDb = toDb(sums[0] / samples);
    r.outputRmsDb = toDb(sums[1] / samples);
    r.differenceRmsDb = toDb(sums[2] / samples);
    if (!times.empty()) {
        // The median pass by wall time, and its CPU time.
        std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
        // Pairs sort by wall time first, so both figures come from one pass. Of four passes the
        // third shortest is taken.
        r.seconds = times[times.size() / 2].first;
        r.nsPerFrame = r.seconds * 1e9 / double(total);
        r.cpuNsPerFrame = times[times.size() / 2].second * 1e9 / double(total);
    }
    return r;
}

} // namespace ondrel::host
