#include "ReportAdmission.h"

#include <httplib.h>

#include <charconv>

namespace halvio::tools {

namespace {

RefusedReport refusedBy(int status, const std::string& limit, const std::string& detail) {
    return {status, "limit: " + limit + " (" + detail + ")"};
}

// The announced length; nothing when the request announces none (a chunked body) or a malformed one.
std::optional<std::size_t> announcedLength(const httplib::Request& request) {
    if (!request.has_header("Content-Length"))
        return std::nullopt;
    const std::string text = request.get_header_value("Content-Length");
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return length;
}

} // namespace

ReportAdmission::ReportAdmission(const ServiceLimits& limits)
    : m_limits(limits), m_perAddress(limits.reportsPerAddressPerMinute, std::chrono::minutes(1)),
      m_perCode(limits.reportsPerCodePerHour, std::chrono::hours(1)), m_memory(limits.reportMemoryBytes) {}

std::variant<AdmittedReport, RefusedReport> ReportAdmission::admit(const httplib::Request& request,
                                                                   const httplib::ContentReader& content,
                                                                   const std::string& code) {
    const std::optional<std::size_t> announced = announcedLength(request);
    if (announced && *announced > m_limits.reportBytes)
        return refusedBy(413, "report-bytes",
                         std::to_string(*announced) + " bytes announced, at most " +
                             std::to_string(m_limits.reportBytes));
    if (!m_perAddress.take(request.remote_addr))
        return refusedBy(429, "reports-per-address-per-minute",
                         std::to_string(m_limits.reportsPerAddressPerMinute) + " from " +
                             request.remote_addr);
    if (!m_perCode.take(code))
        return refusedBy(429, "reports-per-code-per-hour", std::to_string(m_limits.reportsPerCodePerHour));
    // A body of unknown length may take up to the whole report size.
    const std::size_t share = announced.value_or(m_limits.reportBytes);
    std::optional<MemoryBudget::Reservation> memory = m_memory.reserve(share);
    if (!memory)
        return refusedBy(503, "report-memory-bytes",
                         "reports being received hold " + std::to_string(m_limits.reportMemoryBytes) +
                             " bytes already");
    std::string body;
    body.reserve(share);
    bool tooLarge = false;
    const bool read = content([&](const char* data, std::size_t length) {
        if (length > share - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (tooLarge)
        return refusedBy(413, "report-bytes", "more than " + std::to_string(share) + " bytes sent");
    if (!read)
        return RefusedReport{400, "error: the report's body did not arrive whole"};
    return AdmittedReport{std::move(body), std::move(*memory)};
}

} // namespace halvio::tools
