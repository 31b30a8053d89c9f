/*
 * Builds the three report endpoints, then posts the client report to each in turn through
 * tryEachHost, stopping at the first that answers. A success stamps the run context with the
 * answering host and client for the outcome message. When every endpoint fails, the first time the
 * NoProxy box is ticked and the caller repeats the whole run; after that the notice is shown and
 * the window closed. The caption gains the proxy suffix on every call, the repetition included.
 */
#include "ServiceConversation.h"

#include "ByteBuffer.h"
#include "Fonction.h"
#include "HostFallback.h"
#include "HttpClient.h"
#include "HttpError.h"
#include "Model.h"
#include "PercentEncoding.h"
#include "ReplyAuthenticity.h"
#include "RunContext.h"
#include "RunView.h"
#include "ServiceAddress.h"
#include "ServiceHosts.h"
#include "Windows1252.h"

namespace halvio {

std::vector<ReportEndpoint> reportEndpoints(const ServiceHosts& service) {
    const std::string attempt = fr("Tentative de connection à ");
    const std::string vendor = std::string(hosts::kVendorShortName) + " ";
    // The office server's line names no vendor and ends with a space; the other two name the
    // vendor before the address.
    return {
        {service.officeServer, attempt + service.officeServer + " "},
        {service.internalAddress, attempt + vendor + service.internalAddress},
        {service.secondPublicAddress, attempt + vendor + service.secondPublicAddress},
    };
}

std::string reportAddress(std::string_view host, std::string_view client) {
    // For a client " AB1 " the report goes to serviceAddress(host) followed by "/AB1.maj".
    return serviceAddress(host) + "/" + percentEncoded(Trimmed(client)) + ".maj";
}

std::string proxyCaptionSuffix(std::string_view proxyHost, std::int32_t proxyPort) {
    return "  proxy:" + std::string(proxyHost) + ":" + std::to_string(proxyPort);
}

std::string unreachableServiceText() {
    return fr("Impossible de communiquer avec ") + hosts::kVendorShortName + " !\r" +
           fr(" Vérifier votre connection internet et réssayer plus tard!");
}

ServiceOutcome exchangeWithService(RunContext& ctx, std::string_view client, std::string_view body,
                                   platform::ByteBuffer& reply, ReplyCredentials& credentials) {
    RunView& view = ctx.view;
    view.setCaption(view.caption() + proxyCaptionSuffix(ctx.http.proxyHost(), ctx.http.proxyPort()));

    std::string lastError;
    std::string attempted;
    const std::exception_ptr failure = tryEachHost<ReportEndpoint>(
        reportEndpoints(ctx.hosts),
        [&](const ReportEndpoint& endpoint) {
            ctx.model.log(endpoint.logLine);
            // Set on every attempt, so that after a success it holds the host of the last attempt,
            // the one that answered.
            attempted = endpoint.host;
            // A failed attempt may have left part of a body here; each attempt starts from an
            // empty buffer.
            reply.clear();
            if (credentials.isSigned())
                ctx.http.post(reportAddress(endpoint.host, client), body, reply,
                              freshNonceHeaders(credentials), credentials.headers);
            else
                ctx.http.post(reportAddress(endpoint.host, client), body, reply);
        },
        [&](const HostFailure<ReportEndpoint>& failed) {
            // Whatever ends an attempt passes on to the next endpoint.
            lastError = failed.error.what();
            ctx.logForSupport(Trimmed(failed.host.logLine) + fr(" : échec, ") + lastError);
            // The notice after the last failure keeps the words the clinics know; a reply refused for
            // its size is no trouble of their connection, so the run log says what happened.
            if (dynamic_cast<const platform::ReplyTooLarge*>(&failed.error))
                ctx.model.log(fr("Réponse du serveur de mise à jour refusée : ") + lastError);
            return AfterFailure::TryNextHost;
        });
    if (!failure) {
        ctx.answeringHost = attempted;
        ctx.reportedClient = std::string(client);
        return ServiceOutcome::Answered;
    }
    // On both failing outcomes no failed attempt's bytes reach the caller.
    reply.clear();

    if (!view.isChecked(CheckBoxId::NoProxy)) {
        // A proxy that lets nothing through is the usual cause: the whole run once more without it.
        ctx.model.log(fr("Désactivation du proxy"));
        view.setChecked(CheckBoxId::NoProxy, true);
        return ServiceOutcome::RepeatWithoutProxy;
    }
    // lastError holds the message of the last endpoint's failure, shown as the notice's details.
    view.showInformation(unreachableServiceText(), lastError);
    view.closeWindow();
    return ServiceOutcome::Unreachable;
}

} // namespace halvio
