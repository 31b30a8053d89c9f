/*
 * Holds a process-wide atomic flag: requestEnd sets it from any thread, endRequested reads it.
 */
#include "EndRequest.h"

#include <atomic>

namespace halvio::platform {

namespace {
std::atomic<bool> requested{false};
} // namespace

void requestEnd() noexcept {
    requested.store(true);
}

bool endRequested() noexcept {
    return requested.load();
}

} // namespace halvio::platform
