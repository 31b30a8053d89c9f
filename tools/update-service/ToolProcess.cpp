/*
 * Blocks SIGINT and SIGTERM so that one thread can wait for them with sigwait, and lists listen
 * addresses one per line.
 */
#include "ToolProcess.h"

#include <csignal>

namespace halvio::tools {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void blockStopSignals() {
    const sigset_t set = stopSignals();
    // Threads started afterwards inherit this mask, so the signals stay pending for sigwait
    // instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int waitForStopSignal() {
    const sigset_t set = stopSignals();
    int signalNumber = 0;
    while (sigwait(&set, &signalNumber) != 0) {
    }
    return signalNumber;
}

std::string addressLines(const std::vector<ListenAddress>& addresses) {
    std::string lines;
    for (const ListenAddress& address : addresses)
        lines += toText(address) + "\n";
    return lines;
}

} // namespace halvio::tools
