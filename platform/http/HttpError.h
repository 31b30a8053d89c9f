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
    // An error reply's status line and its code.
    HttpError(const std::string& statusLine, long status) : TracedError(statusLine), m_status(status) {}

    // The status of the error reply that failed the request (416, 404...); 0 when no reply did (the
    // network, a limit, a reply too large).
    long status() const noexcept { return m_status; }

private:
    long m_status = 0;
};

// A reply refused for its size, not for the network: a body past the request's maxReplySize, or a
// header line longer than libcurl holds (kMaxHeaderLineBytes). The message says which, in French.
class ReplyTooLarge : public HttpError {
public:
    using HttpError::HttpError;
};

} // namespace halvio::platform
