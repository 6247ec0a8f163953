#include "EffectRules.h"

#include "Subject.h"

namespace conformance {
namespace {

std::map<std::string, EffectRules> effectTable()
{
    std::map<std::string, EffectRules> t;

    t["ondrel.convolution"].buildsInTheBackground = "it builds its impulse response on a thread of its own";
    t["ondrel.amp"].buildsInTheBackground = "it builds its cabinet's impulse response on a thread of its own";

    return t;
}

} // namespace

const char* EffectRules::switchesHard(const std::string& parameter) const
{
    const auto it = hardSwitches.find(parameter);
    return it != hardSwitches.end() ? it->second : nullptr;
}

const EffectRules& effectRules()
{
    static const std::map<std::string, EffectRules> rows = effectTable();
    static const EffectRules none;
    const auto it = rows.find(subject().id());
    return it != rows.end() ? it->second : none;
}

} // namespace conformance
