#include "RunHarness.h"

namespace halvio::test {

RunHarness::RunHarness(platform::HttpClient::Options httpOptions, platform::HttpClient::Options localOptions)
    : http(httpOptions), httplocal(localOptions) {}

} // namespace halvio::test
