/*
 * The Windows computer name, or "?" when it cannot be read, and the current process id.
 */
#include "Workstation.h"

#include <windows.h>

namespace halvio::platform {

std::string workstationName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // The size in characters, terminator included; on success it becomes the name's length.
    DWORD length = sizeof name;
    if (!::GetComputerNameA(name, &length) || length == 0)
        return "?";
    return std::string(name, length);
}

long processId() {
    return static_cast<long>(::GetCurrentProcessId());
}

} // namespace halvio::platform
