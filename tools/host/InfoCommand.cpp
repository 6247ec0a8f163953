#include "Args.h"
#include "Commands.h"
#include "Loaded.h"

#include <cstdio>

namespace ondrel::host {
namespace {

const char* const kInfoUsage = "info <bundle>";

std::string flagText(uint32_t flags)
{
    std::string text;
    if (flags & zdp::kParamStepped)
        text += "stepped";
    if (flags & zdp::kParamInternal)
        text += text.empty() ? "internal" : ",internal";
    if (flags & ~(zdp::kParamStepped | zdp::kParamInternal))
        text += (text.empty() ? "" : ",") + std::string("other");
    return text.empty() ? "-" : text;
}

} // namespace

int infoCommand(const Words& words)
{
    Args args;
    std::string error;
    if (!args.parse(words, {}, error))
        return usageError(error, kInfoUsage);
    if (args.positional().size() != 1)
        return usageError("info takes one bundle.", kInfoUsage);

    Loaded loaded;
    if (!loaded.load(args.positional()[0], error))
        return failure(error);
    const zdp::ZdpDescriptor& d = loaded.descriptor;
    std::printf("id          %s\n", fieldText(d.id, sizeof d.id).c_str());
    std::printf("name        %s\n", fieldText(d.name, sizeof d.name).c_str());
    std::printf("vendor      %s\n", fieldText(d.vendor, sizeof d.vendor).c_str());
    std::printf("kind        %d (%s)\n", d.kind, loaded.isInstrument() ? "instrument" : "effect");
    std::printf("version     %d\n", d.version);
    std::printf("paramCount  %d\n", d.paramCount);
    std::printf("\n%5s  %-24s %-6s %12s %12s %12s  %s\n", "id", "name", "unit", "min", "max", "default", "flags");
    for (int i = 0; i < d.paramCount; ++i) {
        zdp::ZdpParamInfo p{};
        if (!loaded.plugin->paramInfo(i, p))
            return failure("The bundle describes " + std::to_string(d.paramCount) + " parameters but has no row " +
                           std::to_string(i) + ".");
        std::printf("%5u  %-24s %-6s %12g %12g %12g  %s\n", p.id, fieldText(p.name, sizeof p.name).c_str(),
                    fieldText(p.unit, sizeof p.unit).c_str(), double(p.minValue), double(p.maxValue),
                    double(p.defaultValue), flagText(p.flags).c_str());
    }
    return kExitOk;
}

} // namespace ondrel::host
