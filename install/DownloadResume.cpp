/*
 * Writes and reads the two-line resume record, derives one from the headers of a whole reply,
 * builds the headers that ask for the rest of a file, and judges the reply to that request. A
 * record comes from resumeRecordOf or parseResumeRecord and goes with the held byte count to
 * resumeRequestHeaders, then to replyUse.
 */
#include "DownloadResume.h"

#include "ByteRange.h"

#include <charconv>

namespace halvio {

namespace {

constexpr std::string_view kLengthKey = "longueur=";

bool isValidatorName(std::string_view name) {
    return name == "ETag" || name == "Last-Modified";
}

// A header value that a record line and a request header can carry as it is.
bool isPlainValue(std::string_view value) {
    // Empty values and control characters, CR and LF among them, are refused, so a value can never
    // split a record line or a request header.
    if (value.empty())
        return false;
    for (char c : value)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return false;
    return true;
}

std::optional<std::uint64_t> positiveNumber(std::string_view text) {
    // Text not starting with a digit is refused here; from_chars then refuses trailing characters
    // and values beyond 64 bits, and zero is refused too: "012" gives 12, while "12x" and "0" give
    // nothing.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

} // namespace

std::string resumeRecordText(const ResumeRecord& record) {
    return std::string(kLengthKey) + std::to_string(record.total) + "\r\n" + record.validatorName + "=" +
           record.validator + "\r\n";
}

std::optional<ResumeRecord> parseResumeRecord(std::string_view text) {
    const std::size_t firstEnd = text.find("\r\n");
    if (firstEnd == std::string_view::npos || !text.ends_with("\r\n"))
        return std::nullopt;
    const std::string_view first = text.substr(0, firstEnd);
    // The second line lies between the first CR LF and the final one: longueur=100, CR LF,
    // ETag="v", CR LF gives the second line ETag="v", which must hold no further CR LF.
    const std::string_view second = text.substr(firstEnd + 2, text.size() - firstEnd - 4);
    if (!first.starts_with(kLengthKey) || second.find("\r\n") != std::string_view::npos)
        return std::nullopt;
    const auto total = positiveNumber(first.substr(kLengthKey.size()));
    const std::size_t equals = second.find('=');
    if (!total || equals == std::string_view::npos)
        return std::nullopt;
    ResumeRecord record{*total, std::string(second.substr(0, equals)),
                        std::string(second.substr(equals + 1))};
    if (!isValidatorName(record.validatorName) || !isPlainValue(record.validator))
        return std::nullopt;
    return record;
}

std::optional<ResumeRecord> resumeRecordOf(const platform::HttpHeaders& replyHeaders) {
    const auto length = platform::singleHeader(replyHeaders, "Content-Length");
    const auto total = length ? positiveNumber(*length) : std::nullopt;
    if (!total)
        return std::nullopt;
    // A weak tag may stand for bytes that differ: If-Range takes strong ones only.
    const auto etag = platform::singleHeader(replyHeaders, "ETag");
    // A weak or unusable ETag falls back to Last-Modified.
    if (etag && isPlainValue(*etag) && !etag->starts_with("W/"))
        return ResumeRecord{*total, "ETag", *etag};
    const auto modified = platform::singleHeader(replyHeaders, "Last-Modified");
    if (modified && isPlainValue(*modified))
        return ResumeRecord{*total, "Last-Modified", *modified};
    return std::nullopt;
}

std::vector<std::string> resumeRequestHeaders(std::uint64_t held, const ResumeRecord& record) {
    // If-Range carries the recorded validator, so a server whose file changed sends the whole
    // file, which replyUse treats as StartAgain.
    return {"Range: " + rangeFrom(held), "If-Range: " + record.validator};
}

ReplyUse replyUse(long status, const platform::HttpHeaders& replyHeaders, std::uint64_t held,
                  const std::optional<ResumeRecord>& record) {
    if (status != 206)
        return ReplyUse::StartAgain;
    if (held == 0 || !record)
        return ReplyUse::Refused; // a part of a file when the whole was asked for
    const auto rangeText = platform::singleHeader(replyHeaders, "Content-Range");
    const auto range = rangeText ? parseContentRange(*rangeText) : std::nullopt;
    // With 400 bytes held of a recorded total of 1000, only a Content-Range from 400 to 999 of
    // 1000 continues.
    if (!range || *range != ContentRange{held, record->total - 1, record->total})
        return ReplyUse::Refused;
    const auto validator = platform::singleHeader(replyHeaders, record->validatorName);
    // A 206 without the recorded validator's header is accepted on its range alone.
    if (validator && *validator != record->validator)
        return ReplyUse::Refused;
    return ReplyUse::Continue;
}

} // namespace halvio
