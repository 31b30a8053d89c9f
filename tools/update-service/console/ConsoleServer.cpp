/*
 * Serves the vendor's console over HTTP: a ServerGroup listens on the configured address and
 * install gives the server its routes. Every route goes through serve, which first checks Basic
 * credentials when they are configured, throttled per remote address by the login backoff, and
 * then turns any exception from a page into a 500 page. Handlers read ConsoleData only while
 * holding m_dataMutex, copy out what they need, and build the HTML after releasing it. HTML pages
 * carry no-store caching and a content policy allowing no script or fetch.
 */
#include "ConsoleServer.h"

#include "Catalog.h"
#include "CatalogPage.h"
#include "ClinicListPage.h"
#include "ClinicPage.h"
#include "ConsoleAccess.h"
#include "ConsoleData.h"
#include "ConsoleLinks.h"
#include "DateTime.h"
#include "FleetPages.h"
#include "PageFrame.h"
#include "Windows1252.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace halvio::tools::console {

namespace {

const char* const kHtml = "text/html; charset=utf-8";

// The pages hold no script and fetch nothing: the policy tells the browser to refuse both, so that a
// value a clinic wrote cannot act in the vendor's browser even if it slipped past the escaping.
const char* const kContentPolicy = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                                   "form-action 'self'; frame-ancestors 'none'";

// Every HTML answer goes through here, so each one gets the same headers: no caching, no type
// sniffing and the content policy.
void privatePage(httplib::Response& response, int status, std::string page) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Security-Policy", kContentPolicy);
    response.set_content(std::move(page), kHtml);
}

// A name that could leave the reports folder is refused before the index is asked about it.
bool isPlainReportName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The file name offered to the browser: the stored names are plain ASCII, anything else is made "_".
std::string attachmentName(const std::string& name) {
    // Every character other than letters, digits and . - _ ~ becomes "_", so nothing can close the
    // quoted filename in the header: a name like a b"c.maj becomes a_b_c.maj.
    std::string safe = name;
    for (char& c : safe)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != '~')
            c = '_';
    return safe;
}

} // namespace

// The ServerGroup is given a callback that installs this console's routes on the server it is
// handed.
ConsoleServer::ConsoleServer(const ConsoleData& data, ConsoleConfig config, ServerGroup::LogSink log)
    : m_data(data), m_config(std::move(config)), m_catalog(std::make_unique<Catalog>(m_config.catalog)),
      m_loginBackoff(m_config.loginDelay, m_config.loginMaxDelay),
      m_servers(std::make_unique<ServerGroup>([this](httplib::Server& server) { install(server); },
                                              std::move(log))) {}

ConsoleServer::~ConsoleServer() {
    stop();
}

void ConsoleServer::start() {
    // The console listens on one address, passed as a one-element list.
    m_servers->start({m_config.listen});
}

ListenAddress ConsoleServer::boundAddress() const {
    return m_servers->boundAddresses().at(0);
}

void ConsoleServer::stop() {
    m_servers->stop();
}

void ConsoleServer::install(httplib::Server& server) {
    // route wraps a member function pointer in an httplib handler that calls serve, so
    // authentication and error handling surround every page.
    const auto route = [this](Handler handler) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            serve(handler, request, response);
        };
    };
    server.Get("/", route(&ConsoleServer::clinicList));
    server.Get(std::string(kClinicPrefix) + "(.+)", route(&ConsoleServer::clinic));
    server.Get(std::string(kReportPrefix) + "(.+)", route(&ConsoleServer::report));
    server.Get(std::string(kCatalogPath), route(&ConsoleServer::catalog));
    // cpp-httplib tries routes in the order they were added, so this catch-all has to stay last or
    // it would answer every path with 404.
    server.Get(".*", route(&ConsoleServer::notFound));
}

void ConsoleServer::serve(Handler handler, const httplib::Request& request, httplib::Response& response) {
    // Without configured credentials every request is admitted; when admitted refuses, it has
    // already filled the response.
    if (m_config.credentials && !admitted(request, response))
        return;
    try {
        (this->*handler)(request, response);
    } catch (const std::exception& error) {
        addRequestLogNote(std::string("error: ") + error.what());
        privatePage(response, 500,
                    messagePage("Erreur", std::string("La page ne peut pas être faite : ") + error.what()));
    }
}

// A request without credentials is the browser's first, answered with the challenge; one with wrong
// credentials also delays the next attempt from its address (LoginBackoff).
bool ConsoleServer::admitted(const httplib::Request& request, httplib::Response& response) {
    // A delay still running from earlier failures refuses the request before its credentials are
    // even looked at.
    const auto wait = m_loginBackoff.waitLeft(request.remote_addr);
    if (wait.count() > 0) {
        addRequestLogNote("limit: console-login-delay-ms (" + std::to_string(wait.count()) + " ms left)");
        // Retry-After is in whole seconds, rounded up: 1500 ms left gives 2, and 1 ms gives 1.
        response.set_header("Retry-After", std::to_string((wait.count() + 999) / 1000));
        privatePage(response, 429,
                    messagePage("Trop d’essais", "Attendez un peu avant d’essayer encore le mot de passe."));
        return false;
    }
    // Whether the header was sent is noted before checking, so a browser's first request without
    // credentials gets the challenge without counting as a failure.
    const bool sent = request.has_header("Authorization");
    if (acceptsAuthorization(request.get_header_value("Authorization"), *m_config.credentials)) {
        m_loginBackoff.succeeded(request.remote_addr);
        return true;
    }
    if (sent)
        m_loginBackoff.failed(request.remote_addr);
    response.set_header("WWW-Authenticate", "Basic realm=\"Console des mises a jour\", charset=\"UTF-8\"");
    privatePage(
        response, 401,
        messagePage("Accès refusé", "La console demande l’utilisateur et le mot de passe du fournisseur."));
    return false;
}

std::string ConsoleServer::today() const {
    // A configured today overrides the clock, so every page computes its 30-day counts against
    // that day.
    return m_config.today.empty() ? DateToText(DateTime::now()) : m_config.today;
}

void ConsoleServer::clinicList(const httplib::Request& request, httplib::Response& response) {
    ClinicListView view;
    view.query = clinicQueryFromParameters(request.get_param_value("q"), request.get_param_value("tri"),
                                           request.get_param_value("ordre"), today());
    {
        // ConsoleData is read only under m_dataMutex; the page itself is built after the lock is
        // released.
        const std::lock_guard lock(m_dataMutex);
        view.clinics = m_data.clinics(view.query);
        view.unreadable = m_data.unreadableReports();
        // The latest clinic has the greatest lastReportAt compared as text; on a tie max_element
        // keeps the first in the list.
        const auto latest =
            std::max_element(view.clinics.begin(), view.clinics.end(),
                             [](const auto& a, const auto& b) { return a.lastReportAt < b.lastReportAt; });
        if (latest != view.clinics.end())
            view.latest = m_data.clinic(latest->code, view.query.today);
        if (m_config.outcomes) {
            // Every clinic, whatever the search: the list itself when there is none (asked once).
            ClinicQuery all;
            // Only today is carried over; search and sort keep ClinicQuery's defaults.
            all.today = view.query.today;
            const std::vector<ClinicSummary> everyClinic =
                view.query.search.empty() ? std::vector<ClinicSummary>() : m_data.clinics(all);
            view.attention = attentionSection(
                attentionItems(*m_config.outcomes, view.query.search.empty() ? view.clinics : everyClinic,
                               all.today, m_config.serviceKey));
        }
    }
    privatePage(response, 200, clinicListPage(view));
}

void ConsoleServer::clinic(const httplib::Request& request, httplib::Response& response) {
    const std::string code = request.matches[1];
    std::optional<ClinicDetail> detail;
    {
        const std::lock_guard lock(m_dataMutex);
        detail = m_data.clinic(code, today());
    }
    if (!detail) {
        privatePage(
            response, 404,
            messagePage("Clinique inconnue", "Aucun rapport reçu ne porte le code « " + code + " »."));
        return;
    }
    privatePage(response, 200,
                clinicPage(*detail, m_config.outcomes
                                        ? clinicFleetSection(*m_config.outcomes, code, m_config.serviceKey)
                                        : std::string()));
}

void ConsoleServer::report(const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.matches[1];
    std::optional<std::filesystem::path> file;
    // A name that fails isPlainReportName never reaches the index and gets the same 404 as an
    // unknown name.
    if (isPlainReportName(name)) {
        const std::lock_guard lock(m_dataMutex);
        file = m_data.reportFile(name);
    }
    if (!file) {
        addRequestLogNote("refused: no report of that name");
        privatePage(response, 404, messagePage("Rapport inconnu", "Aucun rapport reçu ne porte ce nom."));
        return;
    }
    // Reports are stored by the service, which takes none over 16 MiB: read whole.
    std::ifstream in(*file, std::ios::binary);
    // A file that cannot be opened, or a stream error while copying, throws, and serve turns that
    // into a 500 page.
    if (!in.is_open())
        throw std::runtime_error("cannot read " + file->string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("cannot read " + file->string());
    // The report goes out as its raw bytes, set to download, without privatePage because it is not
    // HTML.
    response.status = 200;
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Disposition", "attachment; filename=\"" + attachmentName(name) + "\"");
    response.set_content(bytes.str(), "application/octet-stream");
}

void ConsoleServer::catalog(const httplib::Request& request, httplib::Response& response) {
    std::vector<std::string> codes;
    {
        const std::lock_guard lock(m_dataMutex);
        ClinicQuery query;
        query.today = today();
        // Every clinic that reported is offered in the choice, listed through a query with no
        // search.
        for (const ClinicSummary& clinic : m_data.clinics(query))
            codes.push_back(clinic.code);
    }
    std::string adoption;
    if (m_config.outcomes) {
        try {
            adoption = adoptionSection(*m_config.outcomes, *m_catalog);
        } catch (const CatalogError&) {
            // The catalog page says itself that the catalog cannot be read.
        }
    }
    privatePage(response, 200, catalogPage(*m_catalog, request.get_param_value("clinique"), codes, adoption));
}

void ConsoleServer::notFound(const httplib::Request&, httplib::Response& response) {
    privatePage(response, 404, messagePage("Page inconnue", "La console n’a pas de page à cette adresse."));
}

} // namespace halvio::tools::console
