#pragma once
// The Windows side of SystemError, and the bounded wait on a file that another program holds.
// Included by the *Windows.cpp sources only (it includes <windows.h>).

#include "SystemError.h"

#include <chrono>
#include <string>
#include <thread>

#include <windows.h>

namespace halvio::platform {

// The system's text for a Windows error code, without its closing line break; the number when the
// system has no text for it.
inline std::string windowsErrorText(DWORD error) {
    char buffer[512] = {};
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                    error, 0, buffer, sizeof buffer, nullptr);
    while (length > 0 &&
           (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == ' '))
        --length;
    if (length == 0)
        return "Windows error " + std::to_string(error);
    return std::string(buffer, length);
}

// Throws "<what> '<path>': <the system's reason for error>", as throwSystemError does for errno.
[[noreturn]] inline void throwWindowsError(const char* what, const std::string& path, DWORD error) {
    throw SystemError(std::string(what) + " '" + path + "': " + windowsErrorText(error));
}

// A file that an antivirus is scanning, or that the clinic program or another workstation has
// open, refuses to be opened, replaced or deleted for a while. The scan of a freshly written file
// takes a few seconds at most; a program file held by a program that runs for hours will not come
// free in time, and the step then fails with the system's reason as before, without hanging a run
// on an unattended workstation.
inline constexpr auto kSharingWaitLimit = std::chrono::seconds(10);
// Between two tries: often enough to catch the end of a scan, rarely enough to cost nothing.
inline constexpr auto kSharingRetryInterval = std::chrono::milliseconds(100);

inline bool isSharingError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Calls `attempt` (true when it succeeded, else GetLastError() says why) until it succeeds, fails for
// another reason than a file held elsewhere, or kSharingWaitLimit has passed. Returns the last
// attempt's outcome with GetLastError() set as it left it.
template <typename Attempt> bool retryWhileShared(Attempt&& attempt) {
    const auto deadline = std::chrono::steady_clock::now() + kSharingWaitLimit;
    for (;;) {
        if (attempt())
            return true;
        const DWORD error = ::GetLastError();
        if (!isSharingError(error) || std::chrono::steady_clock::now() >= deadline) {
            ::SetLastError(error);
            return false;
        }
        std::this_thread::sleep_for(kSharingRetryInterval);
        ::SetLastError(error);
    }
}

// Owns a file HANDLE; closes it at the end of its scope.
class WindowsHandle {
public:
    explicit WindowsHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~WindowsHandle() {
        if (valid())
            ::CloseHandle(m_handle);
    }
    WindowsHandle(const WindowsHandle&) = delete;
    WindowsHandle& operator=(const WindowsHandle&) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    // Closes now; false (with GetLastError() set) when the system reported a failure.
    bool close() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
    }

private:
    HANDLE m_handle;
};

// Opens with CreateFileA, waiting out a file held elsewhere (retryWhileShared).
inline HANDLE openFileWaitingForSharing(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                                        DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    retryWhileShared([&] {
        handle = ::CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    });
    return handle;
}

} // namespace halvio::platform
