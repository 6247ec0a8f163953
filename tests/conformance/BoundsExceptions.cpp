/*
 * Searches a fixed table for why a row is let off the bounds check; checkRows in BoundsTest.cpp
 * skips a row whose answer is not null.
 */
#include "BoundsExceptions.h"

#include "Subject.h"

#include <cstring>

namespace conformance {
namespace {

struct Exception {
    const char* bundle;
    uint32_t id;
    const char* why;
};

const Exception kExceptions[] = {
    {"ondrel.strings", 0,
     "choosing an articulation loads its samples in the background, so the take right after the change hears "
     "none or only part of them: the take at the row's bound is no reference"},
};

} // namespace

const char* whyLouderBeyondBounds(uint32_t id)
{
    // Both keys must match, as a row id alone does not name the bundle.
    for (const Exception& e : kExceptions)
        if (e.id == id && std::strcmp(e.bundle, subject().descriptor.id) == 0)
            return e.why;
    return nullptr;
}

} // namespace conformance
