#include "Copie.h"
#include "Files.h"
#include "ProgramStart.h"
#include "SystemError.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace halvio::copie {

namespace {

// How long a replacement is tried again while Windows keeps the target locked. A program file cannot
// be replaced while a process runs from it (error 5, or 32 when it is opened for writing), and the
// lock lasts a moment after the updater has ended, until the system has unmapped its image; a second
// updater started by hand meanwhile holds it for the length of its run, which this tool does not wait.
constexpr std::chrono::seconds kLockedTargetLimit{30};
constexpr std::chrono::milliseconds kLockedTargetPoll{200};

[[noreturn]] void fail(const char* what, const std::string& path, DWORD error) {
    throw platform::SystemError(std::string(what) + " '" + path + "': error " + std::to_string(error));
}

class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() {
        if (valid())
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    // A close that fails can lose written data, so writers check it.
    bool close() {
        const bool closed = CloseHandle(m_handle) != 0;
        m_handle = nullptr;
        return closed;
    }

private:
    HANDLE m_handle;
};

// The process that started this tool: named by the updater in the environment, else the parent.
DWORD updaterPid() {
    if (const char* text = std::getenv(platform::kStarterPidVariable)) {
        DWORD pid = 0;
        const char* end = text + std::strlen(text);
        if (std::from_chars(text, end, pid).ptr == end && pid > 0)
            return pid;
    }
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid())
        return 0;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self)
            return entry.th32ParentProcessID;
    }
    return 0;
}

bool isLockError(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A move that reaches the disk before it returns (MOVEFILE_WRITE_THROUGH), tried again while the
// destination is locked, up to kLockedTargetLimit. Returns the last error, 0 on success.
DWORD moveOverWhileLocked(const std::string& from, const std::string& to) {
    const auto deadline = std::chrono::steady_clock::now() + kLockedTargetLimit;
    for (;;) {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        const DWORD error = GetLastError();
        if (!isLockError(error) || std::chrono::steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(kLockedTargetPoll);
    }
}

FILETIME nowAsFileTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return now;
}

// Removes the temporary copy unless it has been moved over the target.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    ~TemporaryFile() {
        if (!m_path.empty())
            DeleteFileA(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void keep() { m_path.clear(); }

private:
    std::string m_path;
};

// Writes bytes to a new file at path, with this last-write time, and flushes it to the disk.
void writeDurably(const std::string& path, const std::string& bytes, const FILETIME& lastWrite) {
    Handle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        fail("Cannot create a file beside the updater:", path, GetLastError());
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile takes a 32-bit count: large files go in pieces.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD count = 0;
        if (!WriteFile(file.get(), bytes.data() + written, piece, &count, nullptr))
            fail("Cannot write", path, GetLastError());
        written += count;
    }
    if (!SetFileTime(file.get(), nullptr, nullptr, &lastWrite) || !FlushFileBuffers(file.get()))
        fail("Cannot write", path, GetLastError());
    if (!file.close())
        fail("Cannot write", path, GetLastError());
}

// The previous updater, copied with its last-write time (CopyFile keeps it) and flushed: it is read
// while it may still be mapped by the ending updater, which Windows allows.
void keepPrevious(const std::string& target, const std::string& previous) {
    if (GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES)
        return; // nothing installed yet
    if (!CopyFileA(target.c_str(), previous.c_str(), FALSE))
        fail("Cannot keep the previous updater as", previous, GetLastError());
    Handle copy(CreateFileA(previous.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!copy.valid() || !FlushFileBuffers(copy.get()))
        fail("Cannot keep the previous updater as", previous, GetLastError());
}

} // namespace

bool waitForUpdater(const std::string&, std::chrono::seconds limit) {
    const DWORD pid = updaterPid();
    if (pid == 0)
        return true;
    Handle updater(OpenProcess(SYNCHRONIZE, FALSE, pid));
    // No such process any more (or never ours to see): it has ended.
    if (!updater.valid())
        return true;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    return WaitForSingleObject(updater.get(), static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}

void copyOver(const std::string& source, const std::string& target, const std::string& previous) {
    const std::string bytes = platform::readWholeFile(source);
    WIN32_FILE_ATTRIBUTE_DATA sourceInfo{};
    if (!GetFileAttributesExA(source.c_str(), GetFileExInfoStandard, &sourceInfo))
        fail("Cannot read the time of", source, GetLastError());
    const FILETIME now = nowAsFileTime();
    const FILETIME lastWrite =
        CompareFileTime(&sourceInfo.ftLastWriteTime, &now) > 0 ? sourceInfo.ftLastWriteTime : now;

    const std::string temporaryPath = target + ".tmp" + std::to_string(GetCurrentProcessId());
    TemporaryFile temporary(temporaryPath);
    writeDurably(temporaryPath, bytes, lastWrite);
    keepPrevious(target, previous);
    if (const DWORD error = moveOverWhileLocked(temporaryPath, target))
        fail("Cannot replace", target, error);
    temporary.keep();
}

void restorePrevious(const std::string& previous, const std::string& target) {
    if (const DWORD error = moveOverWhileLocked(previous, target))
        fail("Cannot put back", previous, error);
}

StartOutcome startAndWatch(const std::string& target, std::chrono::milliseconds watch) {
    char fullPath[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA(target.c_str(), sizeof fullPath, fullPath, nullptr);
    if (length == 0 || length >= sizeof fullPath)
        return {false, "cannot be started: its path is too long"};
    std::string commandLine = "\"" + std::string(fullPath) + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // As WinExec starts programs (the updater's way): its own window, the current directory.
    if (!CreateProcessA(fullPath, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return {false, "cannot be started: error " + std::to_string(GetLastError())};
    Handle thread(process.hThread);
    Handle started(process.hProcess);

    const auto seconds = std::chrono::ceil<std::chrono::seconds>(watch).count();
    const std::string within = " within " + std::to_string(seconds) + " s";
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(watch).count();
    if (WaitForSingleObject(started.get(), static_cast<DWORD>(milliseconds)) == WAIT_TIMEOUT)
        return {true, {}}; // still running: it goes on by itself once this tool has ended
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(started.get(), &exitCode))
        return {false,
                "ended, its exit code unknown (error " + std::to_string(GetLastError()) + ")" + within};
    if (exitCode == 0)
        return {true, {}};
    // A loader failure reads as an NTSTATUS (0xC0000135: a DLL missing), which is best given in hex.
    char code[16];
    std::snprintf(code, sizeof code, exitCode > 0xFFFF ? "0x%08lX" : "%lu",
                  static_cast<unsigned long>(exitCode));
    return {false, std::string("exit code ") + code + within};
}

} // namespace halvio::copie
