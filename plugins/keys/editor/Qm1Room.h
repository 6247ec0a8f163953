// The keys instrument editor's shared look: its colours and the five program
// families the list groups by and the photo view pictures.
#pragma once

#include "LegibleText.h"

#include <QColor>

namespace qm1::room {

inline const QColor kBg{0x12, 0x10, 0x0e};
inline const QColor kSide{0x18, 0x16, 0x14};
inline const QColor kRow{0x2a, 0x26, 0x22};
inline const QColor kLine{0x2a, 0x27, 0x24};
// The dimmest text, as light as it needs to be to read on the room's panels.
inline const QColor kDim = zdpui::legibleTint(QColor(0x5e, 0x58, 0x50), {kBg, kSide, kRow});
inline const QColor kMuted{0x8e, 0x87, 0x7d};
inline const QColor kInkSoft{0xcf, 0xc9, 0xbf};
inline const QColor kInk{0xe9, 0xe4, 0xdc};
inline const QColor kAccent{0xd9, 0xa3, 0x5b};

// In the order of the program families (qm1::Family).
enum class Face : int { Grand = 0, Upright = 1, Electric = 2, Organ = 3, Keys = 4 };

// "grand", "upright", "electric", "organ" or "keys".
const char* facePhoto(Face face);

} // namespace qm1::room
