/*
 * Windows implementation of the same file helpers over the ANSI Win32 calls. Opens go through
 * openFileWaitingForSharing and deletion through retryWhileShared, so a file held elsewhere is
 * tried again until kSharingWaitLimit. A WindowsHandle owns each handle opened here. Times pass
 * between FILETIME ticks and Unix seconds, and failures throw through throwWindowsError with
 * GetLastError's code.
 */
#include "Files.h"
#include "WindowsError.h"

#include <algorithm>
#include <cstdint>

namespace halvio::platform {

namespace {

// FILETIME counts 100-nanosecond intervals since 1 January 1601 (UTC).
constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;
constexpr std::int64_t kFileTimeSecondsBeforeUnixEpoch = 11'644'473'600;

// Joins the two 32-bit halves, divides down to whole seconds, truncating, then moves the epoch:
// 116444736000000000 ticks give 11644473600 seconds and Unix second 0.
std::int64_t unixSecondsOf(const FILETIME& time) {
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return ticks / kFileTimeTicksPerSecond - kFileTimeSecondsBeforeUnixEpoch;
}

// The inverse: Unix second 0 gives 116444736000000000 ticks, split into the low and high 32 bits
// that FILETIME holds.
FILETIME fileTimeOf(std::int64_t unixSeconds) {
    const auto ticks =
        static_cast<std::uint64_t>((unixSeconds + kFileTimeSecondsBeforeUnixEpoch) * kFileTimeTicksPerSecond);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Largest piece handed to one ReadFile or WriteFile (their sizes are DWORDs).
constexpr DWORD kTransferPiece = DWORD{1} << 20;

void writeAll(HANDLE file, std::string_view bytes, const std::string& path) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // Each call takes at most 1 MiB, so 3.5 MiB goes as 1, 1, 1 and 0.5 MiB.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, kTransferPiece));
        DWORD count = 0;
        if (!::WriteFile(file, bytes.data() + written, piece, &count, nullptr))
            throwWindowsError("Cannot write the file", path, ::GetLastError());
        // WriteFile may take less than the piece; the rest goes in the next round.
        written += count;
    }
}

} // namespace

bool fileExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // A missing or unreadable path gives INVALID_FILE_ATTRIBUTES and so false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool folderExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void createFolder(const std::string& path) {
    if (!::CreateDirectoryA(path.c_str(), nullptr)) {
        // Saved before folderExists, which makes a call of its own; ERROR_ALREADY_EXISTS also
        // comes for a file of that name, and that still throws.
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS && folderExists(path))
            return;
        throwWindowsError("Cannot create the folder", path, error);
    }
}

std::string readWholeFile(const std::string& path) {
    // The sharing flags let other programs read, write or delete the file while it is read here.
    WindowsHandle file(openFileWaitingForSharing(
        path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
    if (!file.valid())
        throwWindowsError("Cannot open the file", path, ::GetLastError());
    std::string bytes;
    // A 64 KiB buffer, kTransferPiece / 16.
    std::string buffer(kTransferPiece / 16, '\0');
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr))
            throwWindowsError("Cannot read the file", path, ::GetLastError());
        // A synchronous ReadFile that succeeds with 0 bytes has reached the end of the file.
        if (count == 0)
            return bytes;
        bytes.append(buffer.data(), count);
    }
}

void writeWholeFile(const std::string& path, std::string_view bytes) {
    // CREATE_ALWAYS empties an existing file or makes a new one; others may only read it
    // meanwhile.
    WindowsHandle file(openFileWaitingForSharing(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS));
    if (!file.valid())
        throwWindowsError("Cannot open the file for writing", path, ::GetLastError());
    writeAll(file.get(), bytes, path);
    // The close is checked, since CloseHandle can report a failure.
    if (!file.close())
        throwWindowsError("Cannot write the file", path, ::GetLastError());
}

bool deleteFile(const std::string& path) noexcept {
    // An error counted as sharing, access denial included, is retried until kSharingWaitLimit
    // before false is returned.
    return retryWhileShared([&] { return ::DeleteFileA(path.c_str()) != 0; });
}

DateTime lastWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        throwWindowsError("Cannot read the time of the file", path, ::GetLastError());
    // GetFileAttributesExA needs no open handle; the sub-second part is truncated.
    return fromUnixSeconds(unixSecondsOf(data.ftLastWriteTime));
}

bool setLastWriteTime(const std::string& path, const DateTime& localTime) noexcept {
    // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs.
    WindowsHandle file(openFileWaitingForSharing(
        path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
    if (!file.valid())
        return false;
    const FILETIME written = fileTimeOf(toUnixSeconds(localTime));
    // The null pointers leave the creation and access times as they are.
    return ::SetFileTime(file.get(), nullptr, nullptr, &written) != 0;
}

// Windows starts any file by its name: there is no permission to add. The file must be there, as
// on the other systems.
void makeExecutable(const std::string& path) {
    // Only the file's existence is checked, failing the way the other systems do for a missing
    // path.
    if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        throwWindowsError("Cannot read the permissions of the file", path, ::GetLastError());
}

} // namespace halvio::platform
