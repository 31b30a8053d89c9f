#pragma once
// The four service hosts of a run on loopback ports of their own that refuse every connection.

#include "RefusedPort.h"
#include "ServiceHosts.h"

namespace halvio::test {

// Each role on a RefusedPort of the address the local profile gives it (the office server and the
// public web host on 127.0.0.1, the internal address on 127.0.0.2, the second public address on
// 127.0.0.3), each on a port of its own, so that a log line or a request names the role it came
// from. A run given these hosts reaches none of the build's fixed ports and no server of a suite
// running beside it; a test gives a role a server of its own by naming that server in the role's
// place.
class RefusingServiceHosts {
public:
    RefusingServiceHosts();
    RefusingServiceHosts(const RefusingServiceHosts&) = delete;
    RefusingServiceHosts& operator=(const RefusingServiceHosts&) = delete;

    const ServiceHosts& hosts() const { return m_hosts; }

private:
    RefusedPort m_office{"127.0.0.1"};
    RefusedPort m_internal{"127.0.0.2"};
    RefusedPort m_secondPublic{"127.0.0.3"};
    RefusedPort m_publicWeb{"127.0.0.1"};
    ServiceHosts m_hosts;
};

} // namespace halvio::test
