#pragma once
// Whether a client report, or a run's outcome, is taken, decided before its body is read (the rates of
// its address and of its code, the size it announces, the memory its body would take), then its body,
// read within those bounds. What is refused costs a few bytes of headers, never the body's memory or
// disk. Reports and outcomes have rates of their own and share the memory budget.

#include "MemoryBudget.h"
#include "RateBuckets.h"
#include "ServiceLimits.h"

#include <optional>
#include <string>
#include <variant>

namespace httplib {
struct Request;
class ContentReader;
} // namespace httplib

namespace halvio::tools {

struct AdmittedReport {
    std::string body;
    MemoryBudget::Reservation memory; // the body's share of report-memory-bytes, while it is held
};

struct RefusedReport {
    int status = 0;   // 413, 429 or 503
    std::string note; // for the request's log line: "limit: NAME (...)"
};

class ReportAdmission {
public:
    explicit ReportAdmission(const ServiceLimits& limits);

    std::variant<AdmittedReport, RefusedReport>
    admit(const httplib::Request& request, const httplib::ContentReader& content, const std::string& code);

    // The same for a run's outcome: its own rates (outcomes-per-...), at most kOutcomeMessageLimit
    // bytes (413, noted "outcome-fault=larger than N bytes" as the outcome's other faults are).
    std::variant<AdmittedReport, RefusedReport> admitOutcome(const httplib::Request& request,
                                                             const httplib::ContentReader& content,
                                                             const std::string& code);

private:
    // The limits of one kind of post.
    struct Kind {
        std::size_t maxBytes;
        RateBuckets& perAddress;
        RateBuckets& perCode;
        const char* perAddressName;
        std::size_t perAddressValue;
        const char* perCodeName;
        std::size_t perCodeValue;
        // The refusal of a body larger than maxBytes, given what it announced or sent.
        RefusedReport (*tooLarge)(const std::string& detail, std::size_t maxBytes);
    };
    std::variant<AdmittedReport, RefusedReport> admitAs(const Kind& kind, const httplib::Request& request,
                                                        const httplib::ContentReader& content,
                                                        const std::string& code);

    const ServiceLimits m_limits;
    RateBuckets m_perAddress;
    RateBuckets m_perCode;
    RateBuckets m_outcomesPerAddress;
    RateBuckets m_outcomesPerCode;
    MemoryBudget m_memory;
};

} // namespace halvio::tools
