/*
 * Writes and reads the one-line trace file; the reader takes a leading stamp only when it parses
 * as a date and time, and otherwise keeps the whole line as the reason.
 */
#include "CopyToolTrace.h"

#include <algorithm>

namespace halvio {

namespace {

// "yyyy.mm.dd hh:nn:ss"
constexpr std::size_t kStampLength = 19;

} // namespace

std::string copyToolTraceText(const DateTime& when, std::string_view reason) {
    std::string line = DateTimeText(when) + " " + std::string(reason);
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    // Two bytes are kept for CR LF, so the content never exceeds kCopyToolTraceLimit.
    if (line.size() > kCopyToolTraceLimit - 2)
        line.resize(kCopyToolTraceLimit - 2);
    return line + "\r\n";
}

CopyToolTrace parseCopyToolTrace(std::string_view text) {
    // Without a line break find_first_of gives npos, and min then keeps the whole text.
    text = text.substr(0, std::min(text.size(), text.find_first_of("\r\n")));
    CopyToolTrace trace;
    if (text.size() > kStampLength && text[kStampLength] == ' ') {
        trace.when = parseDateTime(text.substr(0, kStampLength));
        if (trace.when) {
            trace.reason = std::string(text.substr(kStampLength + 1));
            return trace;
        }
    }
    trace.reason = std::string(text);
    return trace;
}

} // namespace halvio
