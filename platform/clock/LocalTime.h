#pragma once
// The workstation's time zone: a moment as the local calendar date and time of day. The one call
// of the C library that differs between the systems (localtime_r, localtime_s), kept here so that
// the date code of common/ stays the same on both.

#include <cstdint>
#include <ctime>

namespace halvio::platform {

// The local broken-down time of a number of seconds since the Unix epoch, in the workstation's time
// zone with its daylight saving time. Throws std::runtime_error for a moment the system cannot
// convert (before 1970 on Windows).
std::tm localTimeOf(std::int64_t unixSeconds);

} // namespace halvio::platform
