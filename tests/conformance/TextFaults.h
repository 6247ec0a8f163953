// What is wrong with the text an editor paints, as a user reads it: a run
// that reaches past the widget painting it or is cut by a clip (an elided
// text, ending in "…", is cut on purpose), two runs sharing ink, and a run
// under a widget stacked above the one that painted it. Runs outside what the
// widget's parents let show (rows scrolled out of a list) are not on screen.
#pragma once

#include "PaintedText.h"

#include <QWidget>

#include <string>
#include <vector>

namespace conformance {

// Text the check lets stand, with the reason.
struct TextException {
    const char* bundle; // a descriptor id
    const char* text;   // the run's text, exactly
    const char* why;
};

// One sentence per fault of the runs painted on `editor`; runs whose text an
// exception of `bundle` names are left alone.
std::vector<std::string> textFaults(QWidget* editor, const std::vector<ondrel::testfix::PaintedText>& runs,
                                    const std::string& bundle, const std::vector<TextException>& exceptions);

} // namespace conformance
