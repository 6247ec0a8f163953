// levelDb and dbToGain (dynamics.h) over whole buffers, for engines that
// compute a detector level or a gain curve for a block and then apply it.
// Two frames per instruction and no libm call: each value is evaluated in
// double precision (a series good to about 1e-13 relative, far inside a
// float's half ulp) and then rounded to float, so it equals the correctly
// rounded result, which the scalar conversions give too but for a rare
// halfway case; measured against the closed forms it is within one float
// ulp. Cost: about a fifth of a libm call per value. Standard library and
// SSE2 only; `in` and `out` may be the same buffer.
#pragma once

namespace zdpdsp {

// out[i] = levelDb(in[i]): 20 log10 of the level, kFloorDb at or below
// kSilentLevel.
void levelDbBlock(const float* in, float* out, int n);

// out[i] = dbToGain(in[i]) = 10^(in[i] / 20), with the same float product
// of dB and nepers per dB as the scalar form.
void dbToGainBlock(const float* in, float* out, int n);

} // namespace zdpdsp
