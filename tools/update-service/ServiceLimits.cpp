/*
 * Sets and lists the service limits by name from one table. namedLimits maps each option name to a
 * ServiceLimits member, either a 64-bit one or a size_t one. setLimit parses "name=value" for
 * --limit and writes the matching member, and limitsText prints every limit as "name=value" lines
 * in table order.
 */
#include "ServiceLimits.h"

#include <charconv>
#include <stdexcept>
#include <vector>

namespace halvio::tools {

namespace {

// Each entry sets exactly one of the two member pointers; `wide` picks the 64-bit field.
struct NamedLimit {
    const char* name;
    std::uint64_t ServiceLimits::*wide;
    std::size_t ServiceLimits::*size;
};

const std::vector<NamedLimit>& namedLimits() {
    static const std::vector<NamedLimit> limits = {
        {"connections-per-address", nullptr, &ServiceLimits::connectionsPerAddress},
        {"request-seconds", nullptr, &ServiceLimits::requestSeconds},
        {"report-bytes", nullptr, &ServiceLimits::reportBytes},
        {"report-memory-bytes", nullptr, &ServiceLimits::reportMemoryBytes},
        {"reports-per-address-per-minute", nullptr, &ServiceLimits::reportsPerAddressPerMinute},
        {"reports-per-code-per-hour", nullptr, &ServiceLimits::reportsPerCodePerHour},
        {"outcomes-per-address-per-minute", nullptr, &ServiceLimits::outcomesPerAddressPerMinute},
        {"outcomes-per-code-per-hour", nullptr, &ServiceLimits::outcomesPerCodePerHour},
        {"reports-folder-bytes", &ServiceLimits::reportsFolderBytes, nullptr},
        {"console-login-delay-ms", nullptr, &ServiceLimits::consoleLoginDelayMs},
        {"console-login-max-delay-ms", nullptr, &ServiceLimits::consoleLoginMaxDelayMs},
    };
    return limits;
}

} // namespace

void setLimit(ServiceLimits& limits, std::string_view nameAndValue) {
    const size_t equals = nameAndValue.find('=');
    const std::string_view name = nameAndValue.substr(0, equals);
    for (const NamedLimit& limit : namedLimits()) {
        if (name != limit.name)
            continue;
        // Text without "=" gives an empty value, which is refused below along with 0, signs,
        // trailing text and values beyond 64 bits.
        const std::string_view text = equals == std::string_view::npos ? "" : nameAndValue.substr(equals + 1);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0)
            throw std::invalid_argument("--limit " + std::string(name) + " takes a whole number above 0");
        if (limit.wide)
            limits.*limit.wide = value;
        else
            limits.*limit.size = static_cast<std::size_t>(value);
        return;
    }
    // Reached only when no table entry matches the name.
    throw std::invalid_argument("--limit: no limit named \"" + std::string(name) + "\"");
}

std::string limitsText(const ServiceLimits& limits) {
    std::string text;
    // Size fields are widened to 64 bits so that both kinds print through one to_string.
    for (const NamedLimit& limit : namedLimits())
        text +=
            std::string(limit.name) + "=" +
            std::to_string(limit.wide ? limits.*limit.wide : static_cast<std::uint64_t>(limits.*limit.size)) +
            "\n";
    return text;
}

} // namespace halvio::tools
