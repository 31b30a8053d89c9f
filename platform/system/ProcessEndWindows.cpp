#include "ProcessEnd.h"

#include <windows.h>

namespace halvio::platform {

// ExitProcess and not the C runtime's _exit: the process ends with the code given whatever threads
// the database client started, and the libraries' DLLs are told (the client closes its connections).
void endProcessNow(int exitCode) {
    ExitProcess(static_cast<UINT>(exitCode));
}

} // namespace halvio::platform
