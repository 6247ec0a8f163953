// The drum computer's credits card: the project's own row, then where the
// "Studio" and "Dry" kits' recordings come from, with the SoundFont's
// copyright and licence. The licence's full text is compiled in beside the
// recordings as ":/rzlib/FluidR3_GM-LICENSE.txt".
#pragma once

#include "Credits.h"

namespace rzcomp {

zdpui::Credits rzCredits();

} // namespace rzcomp
