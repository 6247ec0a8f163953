/*
 * Designs one edge and gives both cascaded sections of a band identical coefficients, squaring
 * each Butterworth response.
 */
#include "crossover2.h"

#include "crossover_edge.h"

namespace zdpdsp {

void Crossover2::applyFrequency()
{
    const CrossoverEdge e = crossoverEdge(sampleRate, frequency);
    lowA.coeffs = lowB.coeffs = e.lowPass;
    highA.coeffs = highB.coeffs = e.highPass;
}

} // namespace zdpdsp
