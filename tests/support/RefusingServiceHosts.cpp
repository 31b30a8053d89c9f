#include "RefusingServiceHosts.h"

namespace halvio::test {

RefusingServiceHosts::RefusingServiceHosts()
    : m_hosts{m_office.hostAndPort(), m_internal.hostAndPort(), m_secondPublic.hostAndPort(),
              m_publicWeb.hostAndPort()} {}

} // namespace halvio::test
