// The commands of ondrel-host. Each takes the words after its name and answers
// the process exit code: 0 done, 1 failure (said on stderr), 2 usage.
#pragma once

#include <string>
#include <vector>

namespace ondrel::host {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoEditor = 3;

using Words = std::vector<std::string>;

int infoCommand(const Words& words);
int renderCommand(const Words& words);
int shotCommand(const Words& words);
int benchCommand(const Words& words);
int showcaseCommand(const Words& words);

// Prints `message` and the usage line to stderr; answers kExitUsage.
int usageError(const std::string& message, const char* usage);
// Prints `message` to stderr; answers kExitFailure.
int failure(const std::string& message);

} // namespace ondrel::host
