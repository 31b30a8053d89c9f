#pragma once
// The base of the program's own errors (database, files, HTTP, archives, signatures, packages): a
// message text, and the call stack where the error was made. An error that no step catches reaches
// the crash report only after it has unwound, when the stack of its making is gone; this one carries
// it there.

#include "CallStack.h"

#include <stdexcept>
#include <string>

namespace halvio::platform {

class TracedError : public std::runtime_error {
public:
    explicit TracedError(const std::string& message)
        : std::runtime_error(message), m_stack(CallStack::here()) {}
    explicit TracedError(const char* message) : std::runtime_error(message), m_stack(CallStack::here()) {}

    // Where the error was made, innermost first (the error's own constructors on top).
    const CallStack& stack() const noexcept { return m_stack; }

private:
    CallStack m_stack;
};

} // namespace halvio::platform
