// Rows whose design answers the bounds check differently: a value beyond the
// row may play louder than the row's own bound, for the reason given.
#pragma once

#include <cstdint>

namespace conformance {

// Why row `id` of the bundle under test may play louder beyond its bounds;
// null where the rule holds.
const char* whyLouderBeyondBounds(uint32_t id);

} // namespace conformance
