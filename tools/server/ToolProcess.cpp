/*
 * Sets the process up for tool servers: stop signals taken synchronously, SIGPIPE ignored, a
 * higher descriptor limit, and address lines for scripts.
 */
#include "ToolProcess.h"

#include <sys/resource.h>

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
    // The mask is per thread and inherited by threads made later, so sigwait can then take these
    // signals.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int waitForStopSignal() {
    const sigset_t set = stopSignals();
    int signalNumber = 0;
    // sigwait returns nonzero on error, so it is called again until a signal arrives.
    while (sigwait(&set, &signalNumber) != 0) {
    }
    return signalNumber;
}

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::string addressLines(const std::vector<ListenAddress>& addresses) {
    std::string lines;
    for (const ListenAddress& address : addresses)
        lines += toText(address) + "\n";
    return lines;
}

} // namespace halvio::tools
