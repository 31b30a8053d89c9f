#pragma once
// A request of the system to end the program: the user's session ending or the workstation shutting
// down. On Linux it is SIGTERM, waited for by a thread of its own while the signal is blocked in
// every other thread, so that no library that installs its own handler (the Firebird client does)
// takes it. On Windows the window receives the session's end itself (WM_ENDSESSION) and says so
// with requestEnd(). The window polls endRequested() and ends the run as "Abandonner" does.

namespace halvio::platform {

// Starts watching; called first thing in main, before any other thread exists (threads inherit
// the blocked signal). Throws SystemError when the watch cannot be set up.
void watchEndRequests();

// Marks the end as requested; safe from any thread.
void requestEnd() noexcept;

bool endRequested() noexcept;

} // namespace halvio::platform
