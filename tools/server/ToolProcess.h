#pragma once
// What the tool executables share as processes: stopping on SIGINT/SIGTERM and telling scripts that
// they are up.

#include "ListenAddress.h"

#include <string>
#include <vector>

namespace halvio::tools {

// Blocks SIGINT and SIGTERM in the calling thread and in every thread started after it, and ignores
// SIGPIPE. Call first in main, before any server thread exists.
void blockStopSignals();

// Waits for SIGINT or SIGTERM (blocked beforehand) and returns its number.
int waitForStopSignal();

// Raises the soft limit of open descriptors to the hard one: every connection a server holds is one
// (ServiceLimits lets a thousand slow ones be open), and the usual soft limit is 1024.
void raiseOpenFileLimit();

// One "HOST:PORT" line per address.
std::string addressLines(const std::vector<ListenAddress>& addresses);

} // namespace halvio::tools
