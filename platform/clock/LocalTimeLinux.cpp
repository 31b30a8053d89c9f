/*
 * The Linux side of localTimeOf: the reentrant localtime_r fills a zeroed std::tm, and a null
 * result becomes a runtime_error.
 */
#include "LocalTime.h"

#include <stdexcept>
#include <string>

namespace halvio::platform {

std::tm localTimeOf(std::int64_t unixSeconds) {
    const std::time_t moment = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    if (localtime_r(&moment, &parts) == nullptr)
        throw std::runtime_error("Cannot convert " + std::to_string(unixSeconds) + " to a local time");
    return parts;
}

} // namespace halvio::platform
