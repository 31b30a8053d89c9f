// The workstation's proxy setting as WinINet reports it, from the settings of Internet Options
// (the current user's registry values, which this test sets for the Wine prefix of its run and puts
// back afterwards). Wine reports only the first entry of a per-protocol list; the whole string is
// what real Windows gives, so the cases use one entry.
#include "ProxySetting.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include <windows.h>

using halvio::platform::ProxySetting;
using halvio::platform::queryProxySetting;

namespace {

constexpr const char* kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Sets ProxyEnable and ProxyServer for the scope; the previous values come back at its end.
class InternetOptions {
public:
    InternetOptions() {
        if (::RegCreateKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &m_key, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot open the Internet settings");
        m_enable = read("ProxyEnable");
        m_server = read("ProxyServer");
    }
    ~InternetOptions() {
        restore("ProxyEnable", m_enable, REG_DWORD);
        restore("ProxyServer", m_server, REG_SZ);
        ::RegCloseKey(m_key);
    }
    void set(bool enabled, const std::string& server) {
        const DWORD enable = enabled ? 1 : 0;
        ::RegSetValueExA(m_key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable),
                         sizeof enable);
        ::RegSetValueExA(m_key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                         static_cast<DWORD>(server.size() + 1));
    }

private:
    std::optional<std::string> read(const char* name) {
        char value[1024];
        DWORD size = sizeof value;
        if (::RegQueryValueExA(m_key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return std::string(value, size);
    }
    void restore(const char* name, const std::optional<std::string>& value, DWORD type) {
        if (value)
            ::RegSetValueExA(m_key, name, 0, type, reinterpret_cast<const BYTE*>(value->data()),
                             static_cast<DWORD>(value->size()));
        else
            ::RegDeleteValueA(m_key, name);
    }

    HKEY m_key = nullptr;
    std::optional<std::string> m_enable;
    std::optional<std::string> m_server;
};

} // namespace

TEST(ProxySettingWindows, ANamedProxyOfInternetOptionsIsReportedWithItsHostAndPort) {
    InternetOptions options;
    options.set(true, "127.0.0.9:3128");
    const std::optional<ProxySetting> setting = queryProxySetting();
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->accessType, ProxySetting::kNamedProxy);
    EXPECT_EQ(setting->proxyList, "127.0.0.9:3128");
}

TEST(ProxySettingWindows, NoProxyInInternetOptionsIsDirectAccess) {
    InternetOptions options;
    options.set(false, "127.0.0.9:3128");
    const std::optional<ProxySetting> setting = queryProxySetting();
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->accessType, ProxySetting::kDirect);
}
