#include "ProxySetting.h"

#include <cstdlib>
#include <string_view>

namespace halvio::platform {

namespace {

std::string variable(const char* lowerName, const char* upperName) {
    for (const char* name : {lowerName, upperName}) {
        if (const char* value = std::getenv(name); value && *value)
            return value;
    }
    return {};
}

// "http://user:secret@proxy.local:8080/" gives "proxy.local:8080".
std::string hostAndPort(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto credentials = url.rfind('@'); credentials != std::string_view::npos)
        url.remove_prefix(credentials + 1);
    return std::string(url);
}

} // namespace

std::optional<ProxySetting> queryProxySetting() {
    struct Entry {
        const char* protocol;
        const char* lowerName;
        const char* upperName;
    };
    static constexpr Entry kEntries[] = {
        {"http", "http_proxy", "HTTP_PROXY"},
        {"https", "https_proxy", "HTTPS_PROXY"},
        {"ftp", "ftp_proxy", "FTP_PROXY"},
    };
    ProxySetting setting;
    for (const Entry& entry : kEntries) {
        const std::string proxy = hostAndPort(variable(entry.lowerName, entry.upperName));
        if (proxy.empty())
            continue;
        if (!setting.proxyList.empty())
            setting.proxyList += ';';
        setting.proxyList += std::string(entry.protocol) + "=" + proxy;
    }
    setting.accessType = setting.proxyList.empty() ? ProxySetting::kDirect : ProxySetting::kNamedProxy;
    setting.bypassList = variable("no_proxy", "NO_PROXY");
    return setting;
}

} // namespace halvio::platform
