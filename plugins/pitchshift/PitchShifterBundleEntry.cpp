// Binds the shared export glue to the pitch shifter.
#include "BundleEntry.h"
#include "PitchShifterPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdps::describePitchShifter(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdps::PitchShifterPlugin(host);
}

} // namespace ondrel::zdp::bundle
