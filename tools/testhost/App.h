// Makes the QApplication the way the host does, so editors meet the same
// platform and fonts they meet there.
#pragma once

#include <QApplication>

#include <memory>

namespace ondrel::testhost {

class App {
public:
    // Selects the "offscreen" platform when there is no display and none was
    // chosen, creates the application and registers the Inter fonts.
    // `argc` must outlive the application.
    static std::unique_ptr<QApplication> make(int& argc, char** argv);
    // The running application, or one made on first use that lives until exit.
    static QApplication& ensure();
    // Registers every Inter face found in the usual font directories; answers how many.
    static int registerInterFonts();
};

} // namespace ondrel::testhost
