/*
 * Keeps the exceptions as a table keyed by bundle id, which effectRules() searches for the bundle
 * under test and passingHighs() reads by parameter name.
 */
#include "EffectRules.h"

#include "Subject.h"

#include <cmath>

namespace conformance {
namespace {

std::map<std::string, EffectRules> effectTable()
{
    std::map<std::string, EffectRules> t;

    t["ondrel.convolution"].buildsInTheBackground = "it builds its impulse response on a thread of its own";
    t["ondrel.amp"].buildsInTheBackground = "it builds its cabinet's impulse response on a thread of its own";
    t["ondrel.bitcrush"].stepsPassThrough["Rate"] = {
        -37.6, "it glides 5 ms through the hold rates between, each with its own stairs and aliasing (held at 36 kHz: "
               "-37.6 dBFS above 5 kHz)"};
    t["ondrel.bitcrush"].stepsPassThrough["Bits"] = {
        -42.7, "it glides 5 ms through the depths between, each quantising the tone its own way (held at 2.5 bits: "
               "-42.7 dBFS above 5 kHz)"};

    return t;
}

} // namespace

// Turns the row's dBFS into a linear level: -37.6 gives about 0.0132. An unlisted parameter gives
// 0.
double EffectRules::passingHighs(const std::string& parameter) const
{
    const auto it = stepsPassThrough.find(parameter);
    return it != stepsPassThrough.end() ? std::pow(10.0, it->second.highsDbfs / 20.0) : 0.0;
}

// The table is built on the first call and kept, so the reference stays valid. A bundle with no
// row gets a default one, with null reasons and no passing levels.
const EffectRules& effectRules()
{
    static const std::map<std::string, EffectRules> rows = effectTable();
    static const EffectRules none;
    const auto it = rows.find(subject().id());
    return it != rows.end() ? it->second : none;
}

} // namespace conformance
