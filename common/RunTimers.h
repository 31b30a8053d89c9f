#pragma once
// How long the run's two timers of the main window last: the countdown before the run starts by
// itself (Timer1) and the close once a run has ended (Timer3).

#include <chrono>
#include <string>

namespace halvio {

// The window closes by itself this long after a run ends (Timer3); the notices of the end say so.
inline constexpr int kCloseDelaySeconds = 10;

// The delay as those notices give it, "10 secondes" (ASCII, so Windows-1252 as it is). The notices
// name this delay whatever RunTimers::closeDelay a test gives.
inline std::string closeDelayText() {
    return std::to_string(kCloseDelaySeconds) + " secondes";
}

// The intervals the window gives its timers when the run starts them, carried by the run's context
// (RunContext::timers). The program runs with these defaults; only code sets others: the in-process
// tests, which shorten them instead of waiting real seconds. The countdown's captions still count
// seconds ("Démarrer (5 sec.)"), one per tick.
struct RunTimers {
    // Timer1: one tick takes one second off Button1's count.
    std::chrono::milliseconds countdownTick{std::chrono::seconds(1)};
    // Timer3: single shot, from the end of the run to the window's close.
    std::chrono::milliseconds closeDelay{std::chrono::seconds(kCloseDelaySeconds)};

    bool operator==(const RunTimers&) const = default;
};

} // namespace halvio
