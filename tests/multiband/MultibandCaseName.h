// Test listings show a parameterised case of these suites by its name, not
// by the bytes of its struct.
#pragma once

#include <ostream>

namespace zdmb::test {

template <typename Case>
requires requires(const Case& c)
{
    c.name;
}
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace zdmb::test
