// The workstation's proxy variables as the platform's proxy setting.
#include "ProxySetting.h"
#include "ProxyText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using namespace halvio::platform;

namespace {

// Clears every proxy variable for the test and puts the process's own values back afterwards.
class ProxyVariables : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            if (const char* value = std::getenv(name))
                m_saved[name] = value;
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : kNames) {
            const auto saved = m_saved.find(name);
            if (saved != m_saved.end())
                ::setenv(name, saved->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    static void set(const char* name, const char* value) { ::setenv(name, value, 1); }

private:
    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                             "ftp_proxy",  "FTP_PROXY",  "no_proxy",    "NO_PROXY"};
    std::map<std::string, std::string> m_saved;
};

TEST_F(ProxyVariables, NoneSetMeansDirectAccess) {
    const auto setting = queryProxySetting();
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->accessType, ProxySetting::kDirect);
    EXPECT_EQ(proxyTextFromSetting(setting), "  :0");
}

TEST_F(ProxyVariables, HttpProxyUrlBecomesHostAndPort) {
    set("http_proxy", "http://proxy.local:8080/");
    const auto setting = queryProxySetting();
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->accessType, ProxySetting::kNamedProxy);
    EXPECT_EQ(setting->proxyList, "http=proxy.local:8080");
    EXPECT_EQ(proxyTextFromSetting(setting), "proxy.local:8080");
}

TEST_F(ProxyVariables, OneEntryPerProtocolWithCredentialsAndPathsStripped) {
    set("FTP_PROXY", "ftp.proxy:21");
    set("https_proxy", "http://user:secret@sec.proxy:3129/path?x");
    set("HTTP_PROXY", "web.proxy:3128");
    const auto setting = queryProxySetting();
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->proxyList, "http=web.proxy:3128;https=sec.proxy:3129;ftp=ftp.proxy:21");
    EXPECT_EQ(proxyTextFromSetting(setting), "web.proxy:3128");
}

TEST_F(ProxyVariables, LowerCaseWinsAndEmptyCountsAsUnset) {
    set("http_proxy", "lower.proxy:1");
    set("HTTP_PROXY", "upper.proxy:2");
    set("https_proxy", "");
    EXPECT_EQ(queryProxySetting()->proxyList, "http=lower.proxy:1");
}

// Without an http entry the list goes to the HTTP client whole, as on Windows.
TEST_F(ProxyVariables, OnlyAnHttpsProxyGivesTheWholeList) {
    set("https_proxy", "https://sec.proxy:3129");
    EXPECT_EQ(proxyTextFromSetting(queryProxySetting()), "https=sec.proxy:3129");
}

} // namespace
