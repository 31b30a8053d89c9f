#include "EndRequest.h"

#include "SystemError.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace halvio::platform {

void watchEndRequests() {
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    if (const int error = pthread_sigmask(SIG_BLOCK, &terminate, nullptr))
        throwSystemError("Cannot block", "SIGTERM", error);
    // Programs the updater starts get an empty mask back (spawnDetached sets it).
    std::thread([terminate] {
        for (;;) {
            int signal = 0;
            if (sigwait(&terminate, &signal) == 0 && signal == SIGTERM)
                requestEnd();
        }
    }).detach();
}

} // namespace halvio::platform
