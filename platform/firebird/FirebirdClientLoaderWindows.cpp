#include "FirebirdClientLoader.h"

#include <windows.h>

#include <array>

namespace halvio::platform {

namespace {

// The system's text for an error code, on one line, in English whatever the workstation's language
// (the code is given too, for the technician).
std::string systemReason(DWORD code) {
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return "error " + std::to_string(code) + (reason.empty() ? "" : " (" + reason + ")");
}

} // namespace

LoadedClientLibrary loadClientLibrary() {
    // gds32.dll is the name the clinic program's client is installed under; fbclient.dll is
    // Firebird's own name for the same library, for a workstation that has only that one.
    static constexpr std::array kNames{"gds32.dll", "fbclient.dll"};
    LoadedClientLibrary loaded;
    for (const char* name : kNames) {
        // No dialog box of the system's when a name is not found or not loadable: the caller says so.
        const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        HMODULE module = LoadLibraryA(name);
        const DWORD error = GetLastError();
        SetErrorMode(previousMode);
        if (module) {
            loaded.handle = module;
            loaded.reasons.clear();
            return loaded;
        }
        // 126: not found; 193: a library built for another processor (a 64-bit gds32.dll).
        loaded.reasons +=
            (loaded.reasons.empty() ? "" : "; ") + std::string(name) + ": " + systemReason(error);
    }
    return loaded;
}

ClientEntryPoint clientEntryPoint(void* library, const char* name) {
    return reinterpret_cast<ClientEntryPoint>(GetProcAddress(static_cast<HMODULE>(library), name));
}

} // namespace halvio::platform
