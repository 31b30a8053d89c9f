#pragma once
// Work on a worker thread while the calling thread keeps a window alive: what FileReplacement's
// writes and flushes use on every system.

#include <atomic>
#include <chrono>
#include <functional>

namespace halvio::platform {

// How often the idle function runs while a worker writes or flushes: a window's timers and
// repaints want a few tens of milliseconds at most.
inline constexpr auto kIdleInterval = std::chrono::milliseconds(10);

// Thrown on the worker when the caller's idle function failed: the writing stops there.
struct WritingAbandoned {};

// Runs `work` on a worker thread while this thread calls `idle`. When `idle` throws, `abandoned` is
// set for the worker to see, the worker is waited for, and the idle function's exception goes on.
// An exception of `work` goes on to the caller.
void runWhileIdle(const std::function<void()>& work, const std::function<void()>& idle,
                  std::atomic<bool>& abandoned);

} // namespace halvio::platform
