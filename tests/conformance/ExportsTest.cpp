// A bundle's dynamic symbol table defines the three entry points and nothing
// else: any further symbol could bind across bundles loaded in one process.
#include "Subject.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace conformance::exports {
namespace {

TEST(Exports, DynamicSymbolTableHoldsExactlyTheThreeEntryPoints)
{
    const std::string command = "nm -D --defined-only '" + subject().path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[4096];
    while (const size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0) << output;

    std::set<std::string> defined;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>[@version]"
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            defined.insert(name.substr(0, name.find('@')));
    }
    const std::set<std::string> expected = {"zdpAbiVersion", "zdpQueryDescriptors", "bootstrapOndrelPlugin"};
    EXPECT_EQ(defined, expected) << output;
}

} // namespace
} // namespace conformance::exports
