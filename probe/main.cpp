// OndrelPluginProbe: the separate process the host starts to touch another
// maker's plug-in. `--probe` classifies a VST3 bundle, `--shot` photographs
// its editor off screen; a crash inside the plug-in ends only this process.

#include "Probe.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

extern "C" void ondrelProbeFaultHandler(int)
{
    _exit(ondrel::probe::kExitCrashed);
}

int main(int argc, char** argv)
{
    struct sigaction action {};
    action.sa_handler = ondrelProbeFaultHandler;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGFPE, SIGABRT})
        sigaction(signal, &action, nullptr);

    if (argc >= 4 && std::strcmp(argv[1], "--shot") == 0)
        ondrel::probe::runShot(argv[2], argv[3], ondrel::probe::shotSettleMs(argc >= 5 ? argv[4] : nullptr));
    if (argc >= 3 && std::strcmp(argv[1], "--probe") == 0)
        return ondrel::probe::runProbe(argv[2]);
    std::fprintf(stderr,
                 "usage: %s --probe <path-to.vst3>\n"
                 "       %s --shot <path-to.vst3 | au-identity> <out.png> [settleMs]\n",
                 argv[0], argv[0]);
    return ondrel::probe::kExitFailed;
}
