/*
 * Decides whether a posted report or run outcome is taken, then reads its body. admit and
 * admitOutcome differ only in the Kind they pass to admitAs: the size bound, the pair of rate
 * buckets with the names and values quoted in refusals, and how an oversize body is worded.
 * admitAs checks in a fixed order: announced length, the address's rate, the code's rate, then a
 * reservation in the memory budget both kinds share. Only after all of these does it read the
 * body, and each refusal carries a status and a note for the log line.
 */
#include "ReportAdmission.h"

#include "OutcomeMessage.h"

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
    // from_chars rejects a sign, blanks and a value too large for size_t, and the end check
    // rejects trailing text. So "12 " or an overflowing length counts as no announced length, and
    // the body may then take up to the whole size.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return length;
}

// Both refusal builders match the signature of Kind::tooLarge, so each ignores the argument it
// does not use.
RefusedReport reportTooLarge(const std::string& detail, std::size_t) {
    return refusedBy(413, "report-bytes", detail);
}

// An outcome larger than its form allows is one of its faults, noted as the others are.
RefusedReport outcomeTooLarge(const std::string&, std::size_t maxBytes) {
    return {413, "outcome-fault=larger than " + std::to_string(maxBytes) + " bytes"};
}

} // namespace

// Each RateBuckets refills over its period. With reports-per-address-per-minute at 6, an address
// may post 6 at once, then one every 10 seconds.
ReportAdmission::ReportAdmission(const ServiceLimits& limits)
    : m_limits(limits), m_perAddress(limits.reportsPerAddressPerMinute, std::chrono::minutes(1)),
      m_perCode(limits.reportsPerCodePerHour, std::chrono::hours(1)),
      m_outcomesPerAddress(limits.outcomesPerAddressPerMinute, std::chrono::minutes(1)),
      m_outcomesPerCode(limits.outcomesPerCodePerHour, std::chrono::hours(1)),
      m_memory(limits.reportMemoryBytes) {}

std::variant<AdmittedReport, RefusedReport> ReportAdmission::admit(const httplib::Request& request,
                                                                   const httplib::ContentReader& content,
                                                                   const std::string& code) {
    return admitAs({m_limits.reportBytes, m_perAddress, m_perCode, "reports-per-address-per-minute",
                    m_limits.reportsPerAddressPerMinute, "reports-per-code-per-hour",
                    m_limits.reportsPerCodePerHour, reportTooLarge},
                   request, content, code);
}

std::variant<AdmittedReport, RefusedReport>
ReportAdmission::admitOutcome(const httplib::Request& request, const httplib::ContentReader& content,
                              const std::string& code) {
    return admitAs({kOutcomeMessageLimit, m_outcomesPerAddress, m_outcomesPerCode,
                    "outcomes-per-address-per-minute", m_limits.outcomesPerAddressPerMinute,
                    "outcomes-per-code-per-hour", m_limits.outcomesPerCodePerHour, outcomeTooLarge},
                   request, content, code);
}

std::variant<AdmittedReport, RefusedReport> ReportAdmission::admitAs(const Kind& kind,
                                                                     const httplib::Request& request,
                                                                     const httplib::ContentReader& content,
                                                                     const std::string& code) {
    const std::optional<std::size_t> announced = announcedLength(request);
    // An announced length over the bound is refused before any rate token is taken: announcing
    // 1200 bytes with maxBytes 1000 gives 413 at no cost to the buckets.
    if (announced && *announced > kind.maxBytes)
        return kind.tooLarge(std::to_string(*announced) + " bytes announced, at most " +
                                 std::to_string(kind.maxBytes),
                             kind.maxBytes);
    if (!kind.perAddress.take(request.remote_addr))
        return refusedBy(429, kind.perAddressName,
                         std::to_string(kind.perAddressValue) + " from " + request.remote_addr);
    // A post refused here has already taken a token from its address's bucket; one refused for
    // memory below has taken from both buckets.
    if (!kind.perCode.take(code))
        return refusedBy(429, kind.perCodeName, std::to_string(kind.perCodeValue));
    // A body of unknown length may take up to the whole size.
    const std::size_t share = announced.value_or(kind.maxBytes);
    std::optional<MemoryBudget::Reservation> memory = m_memory.reserve(share);
    if (!memory)
        return refusedBy(503, "report-memory-bytes",
                         "reports being received hold " + std::to_string(m_limits.reportMemoryBytes) +
                             " bytes already");
    std::string body;
    body.reserve(share);
    bool tooLarge = false;
    const bool read = content([&](const char* data, std::size_t length) {
        // body.size() never exceeds share, so the subtraction cannot wrap. With share 100, 90
        // bytes held and a 20-byte chunk, 20 > 10 stops the read. A body longer than it announced
        // is therefore refused as too large even when it is under maxBytes.
        if (length > share - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    // This is checked before `read`, because stopping on an oversize chunk also makes the reader
    // return false.
    if (tooLarge)
        return kind.tooLarge("more than " + std::to_string(share) + " bytes sent", kind.maxBytes);
    if (!read)
        return RefusedReport{400, "error: the report's body did not arrive whole"};
    return AdmittedReport{std::move(body), std::move(*memory)};
}

} // namespace halvio::tools
