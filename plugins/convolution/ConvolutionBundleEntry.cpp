// Binds the shared export glue to the convolution reverb.
#include "BundleEntry.h"
#include "ConvolutionPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdcv::describeConvolution(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdcv::ConvolutionPlugin(host);
}

} // namespace ondrel::zdp::bundle
