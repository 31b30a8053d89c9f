#pragma once
// Whether a client report is taken, decided before its body is read (the rates of its address and of
// its code, the size it announces, the memory its body would take), then its body, read within those
// bounds. What is refused costs a few bytes of headers, never the body's memory or disk.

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

private:
    const ServiceLimits m_limits;
    RateBuckets m_perAddress;
    RateBuckets m_perCode;
    MemoryBudget m_memory;
};

} // namespace halvio::tools
