#include "PairedSplit.h"

namespace zdim {

void PairedSplit::design(const zdpdsp::Crossover& from)
{
    lowA.c = from.lowA.coeffs;
    lowB.c = from.lowB.coeffs;
    highA.c = from.highA.coeffs;
    highB.c = from.highB.coeffs;
    midA.c = from.midA.coeffs;
    midB.c = from.midB.coeffs;
    topA.c = from.topA.coeffs;
    topB.c = from.topB.coeffs;
    lowAllpass.c = from.lowAllpass.coeffs;
}

void PairedSplit::reset()
{
    for (Section* s : {&lowA, &lowB, &highA, &highB, &midA, &midB, &topA, &topB, &lowAllpass})
        s->x1 = s->x2 = s->y1 = s->y2 = Pair{};
}

} // namespace zdim
