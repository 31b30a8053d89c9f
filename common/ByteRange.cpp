/*
 * Reads and writes single byte-range header values, and decides how a server of whole files
 * answers a range request. parseContentRange cuts the value at its first dash and first slash, and
 * accepts each part only through startsWithDigit and wholeNumber. answerRange checks If-Range
 * against the validators before reading one "bytes=" range, and any form it does not take falls
 * back to the whole file with status 200.
 */
#include "ByteRange.h"

#include <algorithm>
#include <charconv>

namespace halvio {

namespace {

// A run of decimal digits that makes the whole of `text`, within 64 bits.
std::optional<std::uint64_t> wholeNumber(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    // end must reach the end of text, so "12x" is refused; a value beyond 64 bits comes back as an
    // error and is refused too.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Only spaces and tabs are removed; a CR or LF stays part of the text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// from_chars takes no sign, but a leading '+' or '-' must not pass for a digit either.
bool startsWithDigit(std::string_view text) {
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

} // namespace

std::optional<ContentRange> parseContentRange(std::string_view value) {
    value = trimmed(value);
    constexpr std::string_view unit = "bytes ";
    if (!value.starts_with(unit))
        return std::nullopt;
    value.remove_prefix(unit.size());
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    // A slash before the dash is refused; for "bytes 0-99/1000" the parts are "0", "99" and
    // "1000".
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    const std::string_view first = value.substr(0, dash);
    const std::string_view last = value.substr(dash + 1, slash - dash - 1);
    const std::string_view total = value.substr(slash + 1);
    if (!startsWithDigit(first) || !startsWithDigit(last) || !startsWithDigit(total))
        return std::nullopt;
    const auto a = wholeNumber(first);
    const auto b = wholeNumber(last);
    const auto n = wholeNumber(total);
    // The last byte must lie inside the file: "bytes 0-99/100" passes, "bytes 0-100/100" does not,
    // and a total of 0 never passes.
    if (!a || !b || !n || *b < *a || *b >= *n)
        return std::nullopt;
    return ContentRange{*a, *b, *n};
}

std::string contentRangeText(const ContentRange& range) {
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
           std::to_string(range.total);
}

std::string rangeFrom(std::uint64_t first) {
    return "bytes=" + std::to_string(first) + "-";
}

RangeAnswer answerRange(std::optional<std::string_view> range, std::optional<std::string_view> ifRange,
                        std::string_view etag, std::string_view lastModified, std::uint64_t size) {
    const RangeAnswer whole{200, 0, size};
    if (!range)
        return whole;
    if (ifRange) {
        // A weak tag never matches here (a strong comparison), nor does an empty validator.
        const std::string_view sent = trimmed(*ifRange);
        // Both sides are compared byte for byte, quotes included; only the sent value is trimmed.
        const bool current = (!etag.empty() && sent == etag && !sent.starts_with("W/")) ||
                             (!lastModified.empty() && sent == lastModified);
        if (!current)
            return whole;
    }
    std::string_view spec = trimmed(*range);
    constexpr std::string_view unit = "bytes=";
    if (!spec.starts_with(unit))
        return whole;
    spec = trimmed(spec.substr(unit.size()));
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos)
        return whole;
    const std::string_view firstText = trimmed(spec.substr(0, dash));
    const std::string_view lastText = trimmed(spec.substr(dash + 1));
    if (firstText.empty()) {
        // "-K": the last K bytes.
        const auto suffix = startsWithDigit(lastText) ? wholeNumber(lastText) : std::nullopt;
        if (!suffix)
            return whole;
        // With size 1000, "-300" gives offset 700 and length 300, while "-5000" gives all 1000
        // bytes as a 206 from offset 0.
        if (*suffix == 0 || size == 0)
            return {416, 0, 0};
        const std::uint64_t length = std::min(*suffix, size);
        return {206, size - length, length};
    }
    const auto first = startsWithDigit(firstText) ? wholeNumber(firstText) : std::nullopt;
    if (!first)
        return whole;
    // An empty file gives 0 here, but it is answered 416 below, since any first is at or beyond
    // size 0.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        const auto given = startsWithDigit(lastText) ? wholeNumber(lastText) : std::nullopt;
        if (!given || *given < *first)
            return whole; // not a valid range: answered as if there were none
        // With size 1000, "500-5000" is cut to last 999, which gives offset 500 and length 500.
        last = std::min(last, *given);
    }
    // This test comes after the last byte was checked, so with size 1000 "1500-1200" is answered
    // whole, not 416.
    if (*first >= size)
        return {416, 0, 0};
    return {206, *first, last - *first + 1};
}

} // namespace halvio
