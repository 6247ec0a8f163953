// What each bundle supplies to the shared export glue (Exports.cpp): its
// descriptor and a factory for its plug-in. Both live in the bundle's own
// plug-in sources; the glue turns them into the three C exports.
#pragma once

#include "OndrelAbi.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out);
IOndrelPlugin* create(IOndrelHost* host);

} // namespace ondrel::zdp::bundle
