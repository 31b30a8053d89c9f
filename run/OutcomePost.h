#pragma once
// The run's outcome sent to the update service that answered the report (OutcomeMessage), on a
// path of its own. The vendor learns from it; the clinic's run does not depend on it: the post is
// bounded in time, and whatever happens to it is one line of the run log, never an error.

#include "HttpClient.h"
#include "OutcomeMessage.h"
#include "RunOutcome.h"

#include <chrono>
#include <string>
#include <string_view>

namespace halvio {

struct RunContext;

namespace platform {
class HttpClient;
}

// The whole post, connection included: the run has ended and the window waits for it, so a service
// that does not answer costs the clinic a few seconds, no more (and less than the 10 s close delay,
// which runs meanwhile).
inline constexpr std::chrono::milliseconds kOutcomePostTimeLimit{5'000};
// The service answers a few bytes; anything larger is no answer of ours.
inline constexpr std::size_t kOutcomeReplyLimit = 4096;

// A client for the post: no redirection, kOutcomePostTimeLimit for everything, a small reply.
platform::HttpClient::Options outcomeClientOptions();

// serviceAddress(host) + "/kliso/outcome/" + the trimmed client code, percent-encoded.
std::string outcomeAddress(std::string_view host, std::string_view client);

// The message for the run as it ended, from what the exchange and the transfer noted.
OutcomeMessage outcomeMessage(const RunContext& run, const RunOutcome& outcome,
                              std::string_view updaterVersion, std::string_view vendorKeys);

// True for the error of a service that answered 404 (one that does not take outcomes).
bool isNotFoundError(std::string_view httpError);

// Posts the message for the client code to the host that answered its report and returns the run
// log's line about it (Windows-1252). Never throws.
std::string postOutcome(std::string_view host, std::string_view client, platform::HttpClient& http,
                        const OutcomeMessage& message);

} // namespace halvio
