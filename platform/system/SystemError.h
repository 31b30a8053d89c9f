#pragma once
// The failure of a file or process operation; the message names the path and the system's reason.

#include "TracedError.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace halvio::platform {

class SystemError : public TracedError {
public:
    explicit SystemError(const std::string& message) : TracedError(message) {}
};

// Throws "<what> '<path>': <the system's reason for error>".
[[noreturn]] inline void throwSystemError(const char* what, const std::string& path, int error) {
    throw SystemError(std::string(what) + " '" + path + "': " + std::strerror(error));
}

} // namespace halvio::platform
