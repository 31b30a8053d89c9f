#include "EndRequest.h"

namespace halvio::platform {

void watchEndRequests() {
    // Nothing to watch: a window program learns of the session's end through WM_QUERYENDSESSION and
    // WM_ENDSESSION, which the window handles and passes on to requestEnd().
}

} // namespace halvio::platform
