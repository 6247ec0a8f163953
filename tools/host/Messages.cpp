/*
 * Each helper prints to stderr and returns its exit code, so a caller can return the call itself.
 */
#include "Commands.h"

#include <iostream>

namespace ondrel::host {

int usageError(const std::string& message, const char* usage)
{
    std::cerr << message << "\nusage: ondrel-host " << usage << "\n";
    return kExitUsage;
}

int failure(const std::string& message)
{
    std::cerr << message << "\n";
    return kExitFailure;
}

} // namespace ondrel::host
