#pragma once
// Call stacks for the crash report written beside the program. A stack is taken as addresses alone,
// which is cheap enough to do wherever one of the program's errors is made (TracedError.h), and is
// named only when a report is written.

#include <memory>
#include <string>
#include <vector>

namespace halvio::platform {

class CallStack {
public:
    // The calling thread's frames now, innermost first, at most a fixed depth. Never throws: a
    // stack that cannot be taken is empty.
    static CallStack here() noexcept;

    // One line per frame, innermost first, each "  " + what the system can name of it ("?" when it
    // names nothing), ending with a line break; empty for an empty stack. Never throws past a
    // failed lookup.
    std::string text() const;
    bool empty() const noexcept { return !m_frames || m_frames->empty(); }

private:
    // Shared, so that an error carrying a stack is copied without allocating (exceptions are copied
    // while they are thrown and caught).
    std::shared_ptr<const std::vector<void*>> m_frames;
};

// The calling thread's stack as text: CallStack::here().text().
std::string callStack();

} // namespace halvio::platform
