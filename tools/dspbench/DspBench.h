// Cost of the DSP kit's transform and oversampling blocks: the kit's FFT beside
// FFTW's estimate-mode plans in the same process, and the oversampler per
// base-rate sample. Run by `ondrel-host bench --dsp`; meant for release builds.
#pragma once

#include <ostream>

namespace ondrel::dspbench {

// Prints one table per block to `out`; returns 0.
int runDspBench(std::ostream& out);

} // namespace ondrel::dspbench
