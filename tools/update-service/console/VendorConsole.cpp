/*
 * Wires the console into the service process: a report index over the reports folder, an outcome
 * index beside it, a layer that renames clinics from the catalog on each request, and the console
 * server over that layer. The constructor builds them in member order, and the report index comes
 * first so the folder exists before either index opens it. It then sets the service's reportStored
 * and outcomeStored hooks so that each stored file reaches its index. start binds the server, and
 * address tells where it listens.
 */
#include "VendorConsole.h"

#include "Catalog.h"
#include "CatalogNames.h"
#include "ConsoleAccess.h"
#include "Crypto.h"
#include "KeyFingerprint.h"
#include "OutcomeIndex.h"
#include "ReportIndex.h"

namespace halvio::tools::console {

// The index with the clinics named as the catalog names them now: the catalog is read at each request,
// as the service reads it, so that a name the vendor changes shows on the next page.
class CatalogNamedData : public ConsoleData {
public:
    // Holds only a reference to the index, which must outlive this object; VendorConsole owns both
    // and declares the index first, so the index is destroyed after this layer.
    CatalogNamedData(ReportIndex& index, const std::filesystem::path& catalog)
        : m_index(index), m_catalog(catalog) {}

    std::vector<ClinicSummary> clinics(const ClinicQuery& query) const override {
        // The names are set on the shared index just before the query, so the result of the next
        // line already uses them; m_index being a reference is what lets this const member change
        // the index.
        m_index.setCatalogNames(catalogNames(m_catalog));
        return m_index.clinics(query);
    }
    std::optional<ClinicDetail> clinic(const std::string& code, const std::string& today) const override {
        m_index.setCatalogNames(catalogNames(m_catalog));
        return m_index.clinic(code, today);
    }
    // The unreadable reports and the report files do not depend on clinic names, so these two pass
    // straight to the index without reading the catalog.
    std::vector<ReportEntry> unreadableReports() const override { return m_index.unreadableReports(); }
    std::optional<std::filesystem::path> reportFile(const std::string& fileName) const override {
        return m_index.reportFile(fileName);
    }

private:
    ReportIndex& m_index;
    // Built from the folder path and handed to catalogNames at each clinic request, so a renamed
    // clinic shows without restarting.
    Catalog m_catalog;
};

namespace {

// The service creates the folder too, but after the index has opened it.
const std::filesystem::path& createdFolder(const std::filesystem::path& folder) {
    // create_directories does nothing when the folder already exists and throws
    // std::filesystem::filesystem_error when it cannot be made, so the constructor fails before
    // any index opens.
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

// The address is parsed first and the password file is read only when one is named. The exposure
// check then gets whether credentials came, so an address other than loopback with no password
// file is refused here, before anything starts.
ConsoleSettings consoleSettings(const std::string& address, const std::string& passwordFile) {
    ConsoleSettings settings{parseListenAddress(address), std::nullopt};
    if (!passwordFile.empty())
        settings.credentials = readPasswordFile(passwordFile);
    checkConsoleExposure(settings.address, settings.credentials.has_value());
    return settings;
}

// The console gets the fingerprint of the signing key's public key in base64, or an empty string
// when the service has no signing key.
VendorConsole::VendorConsole(const ConsoleSettings& settings, UpdateServiceConfig& service,
                             ServerGroup::LogSink log)
    : m_index(std::make_unique<ReportIndex>(createdFolder(service.reports))),
      m_outcomes(std::make_unique<OutcomeIndex>(service.reports)),
      m_data(std::make_unique<CatalogNamedData>(*m_index, service.catalog)),
      m_server(std::make_unique<ConsoleServer>(
          *m_data,
          ConsoleConfig{settings.address,
                        service.catalog,
                        settings.credentials,
                        {},
                        std::chrono::milliseconds(service.limits.consoleLoginDelayMs),
                        std::chrono::milliseconds(service.limits.consoleLoginMaxDelayMs),
                        m_outcomes.get(),
                        service.signingKey ? keyFingerprint(platform::crypto::toBase64(
                                                 platform::crypto::publicKeyOf(*service.signingKey)))
                                           : std::string()},
          std::move(log))) {
    // The hooks capture raw pointers to the indexes, so the service must stop calling them before
    // this object is destroyed; main builds the console before the service and destroys it after.
    service.reportStored = [index = m_index.get()](const std::filesystem::path& file) { index->add(file); };
    service.outcomeStored = [index = m_outcomes.get()](const std::filesystem::path& file) {
        index->add(file);
    };
}

VendorConsole::~VendorConsole() = default;

void VendorConsole::start() {
    m_server->start();
}

// Built from the address the server actually bound, so a console asked on port 0 shows the port it
// got.
std::string VendorConsole::address() const {
    return "http://" + toText(m_server->boundAddress()) + "/";
}

} // namespace halvio::tools::console
