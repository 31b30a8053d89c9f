#pragma once
// Ending the program at once, with no destructor, exit handler or library clean-up run: what
// "Abandonner" does once the step under way has unwound.

namespace halvio::platform {

[[noreturn]] void endProcessNow(int exitCode);

} // namespace halvio::platform
