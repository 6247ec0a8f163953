/*
 * Designs each edge once and shares its coefficients among the sections.
 */
#include "crossover.h"

#include "crossover_edge.h"

namespace zdpdsp {

void Crossover::applyFrequencies()
{
    const CrossoverEdge low = crossoverEdge(sampleRate, lowFrequency);
    const CrossoverEdge high = crossoverEdge(sampleRate, highFrequency);
    lowA.coeffs = lowB.coeffs = low.lowPass;
    highA.coeffs = highB.coeffs = low.highPass;
    midA.coeffs = midB.coeffs = high.lowPass;
    topA.coeffs = topB.coeffs = high.highPass;
    // The low band skips the upper split, so it takes on that edge's phase here to sum with the
    // others.
    lowAllpass.coeffs = high.allPass;
    pathAllpassLow.coeffs = low.allPass;
    pathAllpassHigh.coeffs = high.allPass;
}

} // namespace zdpdsp
