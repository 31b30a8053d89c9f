/*
 * Sends the run's outcome to the update service on a path of its own, with a client whose options
 * bound the whole post. outcomeMessage builds the message from the run's context and outcome;
 * postOutcome builds the address, posts it and turns success, a 404 or any other failure into one
 * run log line, so no exception leaves it.
 */
#include "OutcomePost.h"

#include "ByteBuffer.h"
#include "Fonction.h"
#include "HttpClient.h"
#include "PercentEncoding.h"
#include "RunContext.h"
#include "ServiceAddress.h"
#include "Windows1252.h"

#include <regex>

namespace halvio {

platform::HttpClient::Options outcomeClientOptions() {
    platform::HttpClient::Options options;
    options.followRedirects = false;
    // The same limit for connection, stall and total time: the total one is what bounds the whole
    // post.
    options.maxReplySize = kOutcomeReplyLimit;
    options.connectTimeLimit = kOutcomePostTimeLimit;
    options.stallLimit = kOutcomePostTimeLimit;
    options.totalTimeLimit = kOutcomePostTimeLimit;
    return options;
}

std::string outcomeAddress(std::string_view host, std::string_view client) {
    return serviceAddress(host) + "/kliso/outcome/" + percentEncoded(Trimmed(client));
}

OutcomeMessage outcomeMessage(const RunContext& run, const RunOutcome& outcome,
                              std::string_view updaterVersion, std::string_view vendorKeys) {
    OutcomeMessage message;
    message.updater = std::string(updaterVersion);
    message.key = std::string(vendorKeys);
    // The cause is carried only on failure; NotRun is sent as Completed.
    switch (outcome.result) {
    case RunResult::Failed:
        message.run = OutcomeRun::Failed;
        message.cause = outcome.cause;
        break;
    case RunResult::Abandoned:
        message.run = OutcomeRun::Abandoned;
        break;
    case RunResult::Completed:
    case RunResult::NotRun:
        message.run = OutcomeRun::Completed;
        break;
    }
    message.packages = run.packageResults;
    message.refusedStatements = run.refusedStatements;
    message.serverMessages = run.refusalMessages;
    return message;
}

bool isNotFoundError(std::string_view httpError) {
    // The client's error for a status outside the 200 range is the reply's status line.
    static const std::regex statusLine(R"(^HTTP/[0-9.]+ 404( .*)?$)");
    return std::regex_match(std::string(httpError), statusLine);
}

std::string postOutcome(std::string_view host, std::string_view client, platform::HttpClient& http,
                        const OutcomeMessage& message) {
    const std::string address = outcomeAddress(host, client);
    try {
        platform::ByteBuffer reply;
        // The reply is never read: any status the client accepts counts as sent.
        http.post(address, outcomeMessageBody(message), reply);
        return fr("Bilan de la mise à jour envoyé à ") + address;
    } catch (const std::exception& error) {
        // A 404 gets its own line, saying that the service does not take outcomes rather than that
        // the post failed.
        if (isNotFoundError(error.what()))
            return fr("Le serveur de mise à jour ne reçoit pas le bilan de la mise à jour (") + address +
                   fr(" : 404).");
        return fr("Bilan de la mise à jour non envoyé à ") + address + " : " + error.what();
    } catch (...) {
        return fr("Bilan de la mise à jour non envoyé à ") + address + ".";
    }
}

} // namespace halvio
