#include "CallWhileIdle.h"

#include "WorkWhileIdle.h"

namespace halvio::platform {

namespace {

// Set while the idle function runs on this thread: a database call made from a message handled
// there runs where it is, instead of handing off again from inside the wait.
thread_local bool t_insideIdle = false;

} // namespace

bool IdleCalls::idleHere() const {
    return m_idle && !t_insideIdle && std::this_thread::get_id() == m_owner;
}

void IdleCalls::callLong(const std::function<void()>& call) {
    if (!idleHere()) {
        call();
        return;
    }
    // A call cannot stop part-way and owns the attachment until it returns: an idle function that
    // throws waits for it before anything goes further.
    runWhileIdle(call, [this] { runIdle(); });
}

void IdleCalls::callShort(const std::function<void()>& call) {
    call();
    if (idleHere() && std::chrono::steady_clock::now() - m_lastIdle >= kIdleInterval)
        runIdle();
}

void IdleCalls::runIdle() {
    struct Inside {
        Inside() { t_insideIdle = true; }
        ~Inside() { t_insideIdle = false; }
    } inside;
    m_idle();
    m_lastIdle = std::chrono::steady_clock::now();
}

} // namespace halvio::platform
