#pragma once
// A failed HTTP request. The message is the text the user sees after a failed exchange: the
// status line of an error reply ("HTTP/1.1 404 Not Found") or the network layer's own words.

#include "TracedError.h"

#include <stdexcept>
#include <string>

namespace halvio::platform {

class HttpError : public TracedError {
public:
    using TracedError::TracedError;
};

} // namespace halvio::platform
