#include "UpdateService.h"

#include "ByteRange.h"
#include "Catalog.h"
#include "ClientReply.h"
#include "Fonction.h"
#include "OutcomeMessage.h"
#include "OutcomeStore.h"
#include "PreparedReplies.h"
#include "ReplySigning.h"
#include "ReportAdmission.h"
#include "ReportStore.h"
#include "ServiceHosts.h"
#include "SignedReply.h"
#include "StagedOffers.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvio::tools {

namespace fs = std::filesystem;

namespace {

constexpr size_t kPackageChunkBytes = 1u << 20;

// The file stays open for the reply: a package replaced meanwhile (a new version published) is
// either served whole as it was or, cut short, ends the connection.
struct OpenFile {
    explicit OpenFile(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

// A strong validator of the file as served: its size and modification time, which publishing a new
// version changes. An updater that kept part of it sends it back with If-Range.
std::string packageFileTag(const struct stat& info) {
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx.%09ld\"", static_cast<unsigned long long>(info.st_size),
                  static_cast<unsigned long long>(info.st_mtim.tv_sec),
                  static_cast<long>(info.st_mtim.tv_nsec));
    return tag;
}

std::optional<std::string> headerValue(const httplib::Request& request, const char* name) {
    if (!request.has_header(name))
        return std::nullopt;
    return request.get_header_value(name);
}

// The whole file (200), or the one range asked for (206, "Range: bytes=N-" from an updater that
// continues a cut download) while the If-Range it sends is still the file's tag, or 416.
void servePackageFile(const fs::path& path, const httplib::Request& request, httplib::Response& response) {
    auto file = std::make_shared<OpenFile>(path);
    struct stat info {};
    if (file->fd < 0 || ::fstat(file->fd, &info) != 0)
        throw std::runtime_error("cannot read " + path.string());
    const auto size = static_cast<size_t>(info.st_size);
    const std::string tag = packageFileTag(info);
    const std::optional<std::string> range = headerValue(request, "Range");
    const std::optional<std::string> ifRange = headerValue(request, "If-Range");
    const RangeAnswer answer = answerRange(range, ifRange, tag, "", size);
    // cpp-httplib would cut the body by the request's Range once more by itself, If-Range ignored,
    // and send a 416 with a Content-Range that names no range: the reply here is already the one.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("ETag", tag);
    response.status = answer.status;
    if (answer.status == 416) {
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    if (answer.status == 206) {
        addRequestLogNote("range=" + std::to_string(answer.offset) + "-");
        response.set_header("Content-Range",
                            contentRangeText({answer.offset, answer.offset + answer.length - 1, size}));
    }
    // httplib takes a provider of length 0 for one of unknown length, whose reply never ends.
    if (answer.length == 0) {
        response.set_content(std::string(), "application/zip");
        return;
    }
    const size_t start = static_cast<size_t>(answer.offset);
    response.set_content_provider(static_cast<size_t>(answer.length), "application/zip",
                                  [file, start](size_t offset, size_t length, httplib::DataSink& sink) {
                                      // One buffer per server thread, used again for every piece of
                                      // every reply: a fresh megabyte each time costs its page faults.
                                      thread_local std::vector<char> buffer(kPackageChunkBytes);
                                      const size_t wanted = std::min(length, buffer.size());
                                      const ssize_t got = ::pread(file->fd, buffer.data(), wanted,
                                                                  static_cast<off_t>(start + offset));
                                      if (got != static_cast<ssize_t>(wanted))
                                          return false;
                                      return sink.write(buffer.data(), wanted);
                                  });
}

} // namespace

std::vector<ListenAddress> defaultServiceAddresses() {
    const ServiceHosts build;
    std::vector<ListenAddress> addresses;
    for (const std::string& host :
         {build.officeServer, build.internalAddress, build.secondPublicAddress, build.publicWebHost})
        addresses.push_back(parseListenAddress(host));
    return withoutRepeats(addresses);
}

class UpdateService::Handlers {
public:
    Handlers(const Catalog& catalog, ReportStore& reports, OutcomeStore& outcomes, ReportAdmission& admission,
             const UpdateServiceConfig& config)
        : m_catalog(catalog), m_reports(reports), m_outcomes(outcomes), m_admission(admission),
          m_signingKey(config.signingKey), m_reportStored(config.reportStored),
          m_outcomeStored(config.outcomeStored), m_limits(config.limits),
          m_replies(catalog, config.signingKey.has_value()) {}

    void install(httplib::Server& server) {
        server.set_payload_max_length(m_limits.reportBytes);
        // Before the reports' route, which would take a code ending in ".maj".
        server.Post(R"(/kliso/outcome/(.+))",
                    [this](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& content) { outcome(request, response, content); });
        // The code may hold any byte, "/" too when it came encoded (%2F); a path with a folder in it
        // as sent is no report (see report()). The body is read once the report is admitted.
        server.Post(R"(/(.*)\.maj)",
                    [this](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& content) { report(request, response, content); });
        server.Get(R"(/kliso/update/([^/]+))",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       package(request, response);
                   });
    }

private:
    void report(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader& content) {
        const std::string sentPath = request.target.substr(0, request.target.find('?'));
        if (sentPath.find('/', 1) != std::string::npos) {
            response.status = 404;
            return;
        }
        const std::string code = request.matches[1];
        auto admitted = m_admission.admit(request, content, code);
        if (const auto* refused = std::get_if<RefusedReport>(&admitted)) {
            addRequestLogNote(refused->note);
            response.status = refused->status;
            // The body was not read: the connection cannot carry another request.
            response.set_header("Connection", "close");
            return;
        }
        const std::string& body = std::get<AdmittedReport>(admitted).body;
        setRequestBodyBytes(body.size());
        try {
            if (const auto stored = m_reports.store(code, body)) {
                addRequestLogNote("report=" + stored->string());
                if (m_reportStored)
                    tellStored(*stored);
            } else {
                addRequestLogNote("report-not-stored: limit: reports-folder-bytes (" +
                                  std::to_string(m_limits.reportsFolderBytes) + ")");
            }
            const std::shared_ptr<const ClientEntry> entry = m_catalog.sharedClient(code);
            if (entry->file.empty()) {
                refuseUnknownClient(code, response);
                return;
            }
            const std::shared_ptr<const PackageList> common = m_catalog.sharedPackageList();
            const auto [commonOffered, entryOffered] = stageOffers(code, *common, *entry);
            const std::shared_ptr<const PreparedReply> prepared =
                m_replies.reply(common, commonOffered, entry, entryOffered);
            const ClientReply& reply = prepared->reply;
            for (const MissingPackageFile& missing : reply.missingFiles)
                addRequestLogNote("missing-package-file=" + missing.fileName);
            // A reply the updater would refuse, or one built from lines that could not be read, is
            // not sent: the clinic's database keeps its settings and the clinic tries again later.
            if (!reply.faults.empty()) {
                for (const CatalogFault& fault : reply.faults)
                    addRequestLogNote("fault=" + faultLine(fault));
                response.status = 500;
                return;
            }
            std::vector<std::pair<std::string, std::string>> signedHeaders;
            if (m_signingKey && !sign(request, *entry, *prepared, signedHeaders)) {
                response.status = 500;
                return;
            }
            response.set_content(reply.body, "text/html");
            response.status = 200;
            // After the library's own headers, as they were sent when the library wrote them: "X-"
            // comes after every header it writes, and it writes them in the order of their names.
            for (auto& [name, value] : signedHeaders)
                addLongReplyHeader(std::move(name), std::move(value));
        } catch (const std::exception& error) {
            addRequestLogNote(std::string("error: ") + error.what());
            response.status = 500;
        }
    }

    // The rollout stages: what a stage leaves this clinic out of is not offered (RolloutStage.h). The
    // flags of packages.txt's packages, then of the entry's.
    std::pair<std::vector<bool>, std::vector<bool>>
    stageOffers(const std::string& code, const PackageList& common, const ClientEntry& entry) const {
        const std::string clinic = Trimmed(code);
        std::optional<HeldPackages> held;
        const auto holds = [&] {
            if (!held)
                held = m_outcomes.packagesHeld(clinic);
            return *held;
        };
        auto flags = [&](const std::vector<PublishedPackage>& packages) {
            std::vector<bool> offered = offeredUnderStages(packages, clinic, holds);
            for (size_t i = 0; i < packages.size(); ++i)
                if (!offered[i])
                    addRequestLogNote("rollout-not-offered=" + packages[i].name);
            return offered;
        };
        std::vector<bool> commonOffered = flags(common.packages);
        return {std::move(commonOffered), flags(entry.packages)};
    }

    // A run's outcome (OutcomeMessage.h): stored when it reads as one, 400 with the reason otherwise.
    // Its body is read once its rates admit it.
    void outcome(const httplib::Request& request, httplib::Response& response,
                 const httplib::ContentReader& content) {
        // The code may hold any byte, "/" too when it came encoded (%2F); a path with a folder in it
        // as sent is no outcome.
        const std::string sentPath = request.target.substr(0, request.target.find('?'));
        if (sentPath.find('/', std::string_view("/kliso/outcome/").size()) != std::string::npos) {
            response.status = 404;
            return;
        }
        const std::string code = request.matches[1];
        auto admitted = m_admission.admitOutcome(request, content, code);
        if (const auto* refused = std::get_if<RefusedReport>(&admitted)) {
            addRequestLogNote(refused->note);
            response.status = refused->status;
            // The body was not read: the connection cannot carry another request.
            response.set_header("Connection", "close");
            return;
        }
        const std::string& body = std::get<AdmittedReport>(admitted).body;
        setRequestBodyBytes(body.size());
        std::string fault;
        if (!parseOutcomeMessage(body, fault) || code.empty() || code.size() > OutcomeStore::kMaxCodeBytes) {
            addRequestLogNote("outcome-fault=" +
                              (fault.empty()
                                   ? "a client code of 1 to " + std::to_string(OutcomeStore::kMaxCodeBytes) +
                                         " bytes expected"
                                   : fault));
            response.status = 400;
            return;
        }
        // Outcomes share the reports folder's size limit: nobody fills the disk with them either.
        if (!m_reports.takeFolderBytes(body.size())) {
            addRequestLogNote("outcome-not-stored: limit: reports-folder-bytes (" +
                              std::to_string(m_limits.reportsFolderBytes) + ")");
            response.set_content("ok\r\n", "text/plain");
            response.status = 200;
            return;
        }
        try {
            const fs::path stored = m_outcomes.store(code, body);
            addRequestLogNote("outcome=" + stored.string());
            if (m_outcomeStored) {
                try {
                    m_outcomeStored(stored);
                } catch (const std::exception& error) {
                    addRequestLogNote(std::string("outcome-reader: ") + error.what());
                }
            }
            response.set_content("ok\r\n", "text/plain");
            response.status = 200;
        } catch (const std::exception& error) {
            addRequestLogNote(std::string("error: ") + error.what());
            response.status = 500;
        }
    }

    void package(const httplib::Request& request, httplib::Response& response) {
        try {
            const auto path = m_catalog.packageFile(request.matches[1].str());
            if (!path) {
                response.status = 404;
                return;
            }
            servePackageFile(*path, request, response);
        } catch (const std::exception& error) {
            addRequestLogNote(std::string("error: ") + error.what());
            response.status = 500;
        }
    }

    // The report is kept whatever its reader does: a reader that fails (an index reads the folder
    // again when it opens) does not fail the clinic's exchange.
    void tellStored(const fs::path& stored) const {
        try {
            m_reportStored(stored);
        } catch (const std::exception& error) {
            addRequestLogNote(std::string("report-reader: ") + error.what());
        }
    }

    // The built-in entry's empty name, discount and event prefix would be written into the clinic's
    // SETUP at this exchange: a clinic the catalog does not know gets no reply it would apply. The
    // updater takes a status outside the 200 range as a service that cannot answer, applies nothing
    // and tries again at its next run; its report is kept, so the vendor sees which clinic came.
    static void refuseUnknownClient(const std::string& code, httplib::Response& response) {
        addRequestLogNote("refused: no clients/" + code + ".txt and no clients/default.txt");
        response.status = 403;
    }

    // An updater built without a key sends no nonce: its reply goes as it always did, without
    // `headers`. False when the signed reply would be refused by the updater (the caller answers 500,
    // as for any fault).
    bool sign(const httplib::Request& request, const ClientEntry& entry, const PreparedReply& prepared,
              std::vector<std::pair<std::string, std::string>>& headers) const {
        std::optional<std::string> header;
        if (request.has_header(signedreply::kNonceHeader))
            header = request.get_header_value(signedreply::kNonceHeader);
        const auto nonce = requestNonce(header);
        if (!nonce) {
            addRequestLogNote(header ? "unsigned: malformed nonce" : "unsigned: no nonce");
            return true;
        }
        if (prepared.signedSizeFault) {
            addRequestLogNote("fault=" + faultLine({entry.file, 0, *prepared.signedSizeFault}));
            return false;
        }
        headers = signedReplyHeaders(prepared.manifest(), *nonce, prepared.reply.body, *m_signingKey);
        addRequestLogNote("signed");
        return true;
    }

    const Catalog& m_catalog;
    ReportStore& m_reports;
    OutcomeStore& m_outcomes;
    ReportAdmission& m_admission;
    const std::optional<std::string>& m_signingKey;
    const std::function<void(const fs::path&)>& m_reportStored;
    const std::function<void(const fs::path&)>& m_outcomeStored;
    const ServiceLimits& m_limits;
    PreparedReplies m_replies;
};

UpdateService::UpdateService(UpdateServiceConfig config) : m_config(std::move(config)) {
    if (!fs::is_directory(m_config.catalog))
        throw std::runtime_error("no catalog folder at " + m_config.catalog.string());
    if (m_config.listen.empty())
        m_config.listen = defaultServiceAddresses();
    m_catalog = std::make_unique<Catalog>(m_config.catalog);
    m_reports = std::make_unique<ReportStore>(m_config.reports, m_config.limits.reportsFolderBytes);
    m_outcomes = std::make_unique<OutcomeStore>(m_config.reports / "outcomes");
    m_admission = std::make_unique<ReportAdmission>(m_config.limits);
    m_handlers = std::make_unique<Handlers>(*m_catalog, *m_reports, *m_outcomes, *m_admission, m_config);
    m_servers = std::make_unique<ServerGroup>(
        [this](httplib::Server& server) { m_handlers->install(server); }, m_config.log,
        ConnectionLimits{m_config.limits.connectionsPerAddress, m_config.limits.requestSeconds});
}

UpdateService::~UpdateService() {
    stop();
}

void UpdateService::start() {
    m_servers->start(m_config.listen);
}

const std::vector<ListenAddress>& UpdateService::boundAddresses() const {
    return m_servers->boundAddresses();
}

void UpdateService::stop() {
    m_servers->stop();
}

std::vector<fs::path> UpdateService::storedReports() const {
    return m_reports->storedFiles();
}

} // namespace halvio::tools
