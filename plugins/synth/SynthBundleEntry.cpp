// Binds the shared export glue to the wavetable synthesizer.
#include "BundleEntry.h"
#include "YSynthPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    ysynth::describeSynth(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new ysynth::YSynthPlugin(host);
}

} // namespace ondrel::zdp::bundle
