#include "ProgramPath.h"
#include "WindowsError.h"

namespace halvio::platform {

namespace {
// Longest path GetModuleFileNameA is asked for: far beyond MAX_PATH, for a folder reached through a
// long \\?\ name.
constexpr DWORD kLongestPath = 32768;
} // namespace

char pathSeparator() {
    return '\\';
}

std::string programPath() {
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throwWindowsError("Cannot read the program path", "GetModuleFileNameA", ::GetLastError());
        // A cut path fills the buffer exactly.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        if (buffer.size() >= kLongestPath)
            throwWindowsError("Cannot read the program path", "GetModuleFileNameA",
                              ERROR_INSUFFICIENT_BUFFER);
        buffer.resize(buffer.size() * 2);
    }
}

std::string programFolder() {
    return folderOf(programPath());
}

} // namespace halvio::platform
