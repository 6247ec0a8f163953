// The reverb tests' numpy/scipy reference (ref/reverb_ref.py), read as rows
// of numbers.
#pragma once

#include "../dsp/ref/ref_script.h"

#include <sstream>
#include <string>
#include <vector>

namespace zdr::test {

inline std::vector<double> reverbRef(const std::string& args)
{
    return ondrel::dsptest::runRefScript("../../reverb/ref/reverb_ref.py", args);
}

// The script's room arguments: W D H SX SZ LX LZ.
inline std::string roomArgs(float w, float d, float h, float sx, float sz, float lx, float lz)
{
    std::ostringstream out;
    out.precision(9);
    out << w << ' ' << d << ' ' << h << ' ' << sx << ' ' << sz << ' ' << lx << ' ' << lz;
    return out.str();
}

} // namespace zdr::test
