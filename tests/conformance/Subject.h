// The bundle the conformance suite runs on (named on the command line), its
// descriptor and parameter table as the bundle reports them, and the small
// helpers every group of checks shares.
#pragma once

#include "Bundle.h"
#include "OndrelAbi.h"
#include "Stereo.h"
#include "TestHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace conformance {

namespace zdp = ondrel::zdp;
using ondrel::testhost::Bundle;
using ondrel::testhost::PluginPtr;
using ondrel::testhost::TestHost;

struct Subject {
    std::string path;
    std::string peerPath; // another bundle of the build; empty when there is none
    std::unique_ptr<Bundle> bundle;
    zdp::ZdpDescriptor descriptor{};
    std::vector<zdp::ZdpParamInfo> rows; // paramInfo(0 .. paramCount-1)
    // A saved state every plug-in of the subject's bundle starts from (an
    // instrument's sample set), empty for none.
    std::vector<unsigned char> state;

    bool instrument() const { return descriptor.kind == zdp::kKindInstrument; }
    std::string id() const { return descriptor.id; }
};

// Opens the bundle, reads its table and the state file when one is named;
// false with a sentence in `error`.
bool openSubject(const std::string& path, const std::string& peerPath, const std::string& statePath,
                 std::string& error);
void closeSubject();
const Subject& subject();

// One plug-in of a bundle with a test host of its own. A plug-in of the
// subject's bundle starts from the subject's state unless it is to be fresh.
struct Instance {
    enum Start { FromSubjectState, Fresh };
    explicit Instance(const Bundle& bundle = *subject().bundle, Start start = FromSubjectState);
    zdp::IOndrelPlugin* operator->() const { return plugin.get(); }

    TestHost host;
    PluginPtr plugin;
};

// Runs `input` through process() in blocks of at most `block` frames.
Stereo render(zdp::IOndrelPlugin& plugin, const Stereo& input, int block);

// A value in the row's range other than its default: for stepped rows a whole
// value, for others a point inside the range; `variant` 0 and 1 give two
// different values where the range allows. The default when min == max.
float otherValue(const zdp::ZdpParamInfo& row, int variant);

// The plug-in's table as paramInfo reports it.
std::vector<zdp::ZdpParamInfo> tableOf(const zdp::IOndrelPlugin& plugin);

// Sets every row to otherValue(row, variant).
void setEveryParameter(zdp::IOndrelPlugin& plugin, int variant,
                       const std::vector<zdp::ZdpParamInfo>& rows = subject().rows);

std::vector<float> parameterValues(const zdp::IOndrelPlugin& plugin,
                                   const std::vector<zdp::ZdpParamInfo>& rows = subject().rows);
std::vector<unsigned char> savedState(const zdp::IOndrelPlugin& plugin);

bool isWhole(float v);

// Why the bundle under test stores values as the host gave them, limiting
// each where it uses it (null for the bundles that clamp on storing).
const char* storesValuesUnclamped();
// Why it loads blobs of a newer version (null for the bundles that refuse them).
const char* loadsNewerVersions();
// Why the subject stores its default for a value that is not a number,
// where every other bundle keeps the stored one; null for those.
const char* takesDefaultsForNonNumbers();

} // namespace conformance
