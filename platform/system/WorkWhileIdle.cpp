/*
 * Runs work through std::async on its own thread and polls its future every kIdleInterval, calling
 * idle between polls.
 */
#include "WorkWhileIdle.h"

#include <future>

namespace halvio::platform {

void runWhileIdle(const std::function<void()>& work, const std::function<void()>& idle,
                  std::atomic<bool>& abandoned) {
    std::future<void> done = std::async(std::launch::async, work);
    while (done.wait_for(kIdleInterval) != std::future_status::ready) {
        try {
            idle();
        } catch (...) {
            abandoned.store(true);
            done.wait();
            // An exception of the worker is then dropped; idle's goes on.
            throw;
        }
    }
    done.get();
}

void runWhileIdle(const std::function<void()>& work, const std::function<void()>& idle) {
    std::atomic<bool> unread{false}; // nothing in such work looks at it
    runWhileIdle(work, idle, unread);
}

} // namespace halvio::platform
