// Binds the shared export glue to the sampler.
#include "BundleEntry.h"
#include "SamplerPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    ysampler::describeSampler(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new ysampler::SamplerPlugin(host);
}

} // namespace ondrel::zdp::bundle
