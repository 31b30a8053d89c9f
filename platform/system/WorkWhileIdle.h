#pragma once
// Work on a worker thread while the calling thread keeps a window alive: the one way the platform
// layer does it, for FileReplacement's writes and flushes and for the database layer's long calls
// (firebird/CallWhileIdle.h), on every system.

#include <atomic>
#include <chrono>
#include <functional>

namespace halvio::platform {

// How often the idle function runs while a worker works: a window's timers and repaints want a few
// tens of milliseconds at most. Work that returns sooner never sees it.
inline constexpr auto kIdleInterval = std::chrono::milliseconds(10);

// Thrown on the worker when the caller's idle function failed: the writing stops there.
struct WritingAbandoned {};

// Runs `work` on a worker thread while this thread calls `idle` every kIdleInterval. When `idle`
// throws, `abandoned` is set for the worker to see, the worker is waited for, and the idle
// function's exception goes on. An exception of `work` goes on to the caller.
void runWhileIdle(const std::function<void()>& work, const std::function<void()>& idle,
                  std::atomic<bool>& abandoned);

// The same for work that cannot stop part-way (a call into a library): an idle function that throws
// still waits for the work to end before its exception goes on.
void runWhileIdle(const std::function<void()>& work, const std::function<void()>& idle);

} // namespace halvio::platform
