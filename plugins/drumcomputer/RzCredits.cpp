/*
 * Takes the shared credits card for this plug-in's id and appends the recordings' source and
 * licence, so both come after whatever rows the card already holds.
 */
#include "RzCredits.h"

namespace rzcomp {

zdpui::Credits rzCredits()
{
    zdpui::Credits c = zdpui::creditsForUid(QStringLiteral("ondrel.drumcomputer"), QStringLiteral("RZ-40"));
    c.rows.append({QStringLiteral("Studio and Dry kit recordings rendered with FluidSynth from"),
                   QStringLiteral("Fluid (R3) SoundFont, Copyright (c) 2000-2002, 2008 Frank Wen"), QString()});
    c.rows.append({QStringLiteral("Their licence"),
                   QStringLiteral("MIT license, in full in the bundle as FluidR3_GM-LICENSE.txt"), QString()});
    return c;
}

} // namespace rzcomp
