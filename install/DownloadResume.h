#pragma once
// What a cut package download keeps beside its bytes so that a later attempt (the next host of the
// run, or the next run) asks only for the rest, and the decisions on the replies to such a request.
// The bytes grow in the package's partial file, the record below in its resume record; both are
// named after the package's name and date (PackageNames.h). Pure functions over plain values.

#include "HttpHeaders.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvio {

struct ResumeRecord {
    std::uint64_t total = 0;   // the length of the whole file that the server announced
    std::string validatorName; // "ETag" or "Last-Modified"
    std::string validator;     // its value as the server gave it
    bool operator==(const ResumeRecord&) const = default;
};

// "longueur=N\r\n" then the validator's "Name=value\r\n".
std::string resumeRecordText(const ResumeRecord& record);
// Nothing for any other text (a record cut by a crash, another program's file): the download then
// starts again from its first byte.
std::optional<ResumeRecord> parseResumeRecord(std::string_view text);

// The record a whole reply (200) gives its file: the announced Content-Length and the validator that
// If-Range may carry, a strong ETag first, otherwise Last-Modified. Nothing when either is missing:
// such a download cannot be continued safely and is not kept.
std::optional<ResumeRecord> resumeRecordOf(const platform::HttpHeaders& replyHeaders);

// The headers of a request for the rest of a file of which `held` bytes are kept under `record`.
std::vector<std::string> resumeRequestHeaders(std::uint64_t held, const ResumeRecord& record);

enum class ReplyUse {
    Continue,   // a 206 with the bytes from `held` to the end of the same file: appended
    StartAgain, // a whole reply (200, or any other 2xx): the file starts again from its first byte
    Refused,    // a 206 that does not continue the kept bytes: asked again without a range
};

// What the final 2xx reply to a request for a file is good for, `held` bytes being kept under
// `record` (held 0 when the request asked for the whole file). A 206 continues only when its
// Content-Range runs from `held` to the last byte of a file of the recorded length and the validator
// it gives, if any of the recorded kind, is the recorded one.
ReplyUse replyUse(long status, const platform::HttpHeaders& replyHeaders, std::uint64_t held,
                  const std::optional<ResumeRecord>& record);

} // namespace halvio
