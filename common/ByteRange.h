#pragma once
// The one byte range of an HTTP range request for a whole file, as the updater asks for the rest of a
// package file ("Range: bytes=N-" with "If-Range"), and the reply a server of whole files gives it:
// the reference update service and the tests' servers answer with answerRange(), the updater reads a
// 206's Content-Range with parseContentRange().

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvio {

// "bytes FIRST-LAST/TOTAL": the bytes FIRST to LAST (both included) of a file of TOTAL bytes.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    bool operator==(const ContentRange&) const = default;
};

// Nothing for a value of another form (another unit, "*" for the total, last before first or not
// below the total, numbers beyond 64 bits).
std::optional<ContentRange> parseContentRange(std::string_view value);
std::string contentRangeText(const ContentRange& range);

// The value of a Range header that asks for the bytes from `first` to the end: "bytes=N-".
std::string rangeFrom(std::uint64_t first);

struct RangeAnswer {
    int status = 200;         // 200 (the whole file), 206 (the range) or 416 (unsatisfiable)
    std::uint64_t offset = 0; // of the bytes sent
    std::uint64_t length = 0; // bytes sent (0 for a 416)
};

// How a server answers a GET of a file of `size` bytes whose validators are `etag` (a strong entity
// tag, with its quotes) and `lastModified` (an HTTP date; either may be empty) carrying these Range
// and If-Range values (nothing when the header is absent):
// - the whole file (200) without a Range, for a Range that is not one "bytes=" range of the forms
//   "N-", "N-M" or "-K" (a list of several is answered whole, which a server may do), and when the
//   If-Range is neither validator exactly: the file changed since the client's part was sent;
// - 206 for the bytes of the range within the file (a last byte beyond the file is cut to its end);
// - 416 for a range that starts at or beyond the end of the file, or a suffix of no byte.
RangeAnswer answerRange(std::optional<std::string_view> range, std::optional<std::string_view> ifRange,
                        std::string_view etag, std::string_view lastModified, std::uint64_t size);

} // namespace halvio
