// The programs a user of an instrument can pick: its program or kit row, its
// factory presets as the editor applies them (every value in id order), or
// the state its program list loads (a file, a section, a kit with samples).
// Each is reached the way a host reaches it, through parameters or a state
// blob on a fresh plug-in of the bundle under test; the lists themselves come
// from the bundles' own preset tables.
#pragma once

#include "Subject.h"

#include <functional>
#include <string>
#include <vector>

namespace conformance {

struct Program {
    std::string name;
    // Puts a fresh plug-in on the program, before it is prepared; false when
    // the program cannot be selected here (its content is not installed).
    std::function<bool(zdp::IOndrelPlugin&)> select;
    // Where set, what the host does once the plug-in is prepared and playing.
    std::function<void(zdp::IOndrelPlugin&)> started = nullptr;
};

// Every program of the subject, headed by the plug-in as created and by the
// state it was created with restored once it plays; empty for effects.
std::vector<Program> programsOf(const Subject& subject);

} // namespace conformance
