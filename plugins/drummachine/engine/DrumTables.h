// The drum machine's constant tables: the eight factory kits and the 48
// built-in library recordings. Qt-free, shared by the plug-in and its tests.
#pragma once

#include "DrumEngine.h"

#include <string_view>

namespace drumsynth {

constexpr int kKitCount = 8;
constexpr int kLibraryCount = 48;

struct Kit {
    const char* name;
    float volumeDb;
    PadParams pads[kPadCount];
    const char* samples[kPadCount]; // library identifiers, null for none
};

struct LibrarySound {
    const char* identifier; // "Family/Name"
    const char* family;
    const char* name;
    int32_t model; // the pad family and colour it stands for
    const char* resource;
};

const Kit* kits();
const LibrarySound* librarySounds();
// The entry of an identifier (exact, case-sensitive), or null.
const LibrarySound* findLibrarySound(std::string_view identifier);

} // namespace drumsynth
