/*
 * Starts an UpdateService in the constructor and hands it a log callback that appends each line to
 * m_lines under m_mutex, so test threads can read the lines while the service's threads add them.
 * client builds an HTTP client for one of the addresses the service bound. waitForLogLine polls
 * logLines until some line holds the text.
 */
#include "ServiceTestSupport.h"

#include <QTest>

namespace halvio::test {

namespace {
// Copies the config and sets its limits, so the member initializer can pass limits without naming
// them in the braced config.
tools::UpdateServiceConfig withLimits(tools::UpdateServiceConfig config, const tools::ServiceLimits& limits) {
    config.limits = limits;
    return config;
}
} // namespace

RunningService::RunningService(const CatalogFixture& fixture, std::vector<tools::ListenAddress> listen,
                               std::optional<std::string> signingKey, tools::ServiceLimits limits)
    : m_service(withLimits({fixture.catalog(), fixture.reports(), std::move(listen),
                            [this](const std::string& line) {
                                const std::lock_guard lock(m_mutex);
                                m_lines.push_back(line);
                            },
                            std::move(signingKey)},
                           limits)) {
    m_service.start();
}

httplib::Client RunningService::client(size_t index) const {
    const auto& address = m_service.boundAddresses().at(index);
    httplib::Client client(address.host, address.port);
    // Allows up to 30 seconds for a reply before the request fails.
    client.set_read_timeout(30, 0);
    return client;
}

std::vector<std::string> RunningService::logLines() const {
    const std::lock_guard lock(m_mutex);
    return m_lines;
}

// qWaitFor polls with its default timeout of five seconds and returns false if no line matches by
// then.
bool RunningService::waitForLogLine(const std::string& text) const {
    return QTest::qWaitFor([&] {
        for (const std::string& line : logLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    });
}

} // namespace halvio::test
