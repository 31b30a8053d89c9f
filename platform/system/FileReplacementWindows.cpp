#include "FileReplacement.h"
#include "WindowsError.h"
#include "WorkWhileIdle.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <utility>

// The temporary is held through a C runtime descriptor (_open_osfhandle), the member the class keeps
// on every system; its HANDLE is _get_osfhandle's, and _close closes both.

namespace halvio::platform {

namespace {

// Names drawn before giving up: another program would have to hold every one of them.
constexpr int kTemporaryNameTries = 100;
// Largest piece handed to one WriteFile (its size is a DWORD).
constexpr std::size_t kWriteCall = std::size_t{1} << 20;

std::string temporaryName(const std::string& target, std::mt19937& random) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t separator = target.find_last_of("\\/");
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    std::string name = target.substr(0, nameStart) + "." + target.substr(nameStart) + ".";
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int i = 0; i < 6; ++i)
        name += kLetters[letter(random)];
    return name;
}

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

} // namespace

FileReplacement::FileReplacement(std::string target, Durability durability)
    : m_target(std::move(target)), m_durability(durability) {
    std::mt19937 random{std::random_device{}()};
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kTemporaryNameTries && file == INVALID_HANDLE_VALUE; ++attempt) {
        m_temporary = temporaryName(m_target, random);
        // Others may read it and the rename may move it; nobody else writes it.
        file = ::CreateFileA(m_temporary.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE)
        throwWindowsError("Cannot create a file beside", m_target, ::GetLastError());
    m_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (m_fd < 0) {
        ::CloseHandle(file);
        ::DeleteFileA(m_temporary.c_str());
        throw SystemError("Cannot create a file beside '" + m_target + "': no descriptor left");
    }
}

FileReplacement::FileReplacement(std::string target, std::string temporary, Durability durability)
    : m_target(std::move(target)), m_durability(durability), m_temporary(std::move(temporary)), m_kept(true) {
    // Others may read it and the rename may move it; nobody else writes it.
    HANDLE file = openFileWaitingForSharing(m_temporary, GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        throwWindowsError("Cannot create a file beside", m_target, ::GetLastError());
    LARGE_INTEGER size{};
    const LARGE_INTEGER none{};
    // Writes go on at the end of what an earlier attempt left.
    if (!::GetFileSizeEx(file, &size) || !::SetFilePointerEx(file, none, nullptr, FILE_END)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        throwWindowsError("Cannot create a file beside", m_target, error);
    }
    m_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (m_fd < 0) {
        ::CloseHandle(file);
        throw SystemError("Cannot create a file beside '" + m_target + "': no descriptor left");
    }
    m_size = static_cast<std::size_t>(size.QuadPart);
    m_handed = m_size;
}

FileReplacement::~FileReplacement() {
    if (m_fd >= 0)
        ::_close(m_fd);
    if (!m_committed && !m_kept)
        retryWhileShared([&] { return ::DeleteFileA(m_temporary.c_str()) != 0; });
}

void FileReplacement::discard() noexcept {
    if (m_committed)
        return;
    if (m_fd >= 0)
        ::_close(std::exchange(m_fd, -1));
    retryWhileShared([&] { return ::DeleteFileA(m_temporary.c_str()) != 0; });
    m_kept = false;
}

// Writes every byte at the end of what is there (the file position follows the writes).
void FileReplacement::writePiece(std::string_view piece) {
    std::size_t written = 0;
    while (written < piece.size()) {
        const DWORD call = static_cast<DWORD>(std::min(piece.size() - written, kWriteCall));
        DWORD count = 0;
        if (!::WriteFile(handleOf(m_fd), piece.data() + written, call, &count, nullptr))
            throwWindowsError("Cannot write the file", m_target, ::GetLastError());
        written += count;
        m_size += count;
    }
    // Windows has no hint to start the writeback of a range: FlushFileBuffers in commit() does it all.
    m_handed = m_size;
}

void FileReplacement::restart() {
    checkOpen();
    if (m_size == 0)
        return;
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handleOf(m_fd), start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handleOf(m_fd)))
        throwWindowsError("Cannot write the file", m_target, ::GetLastError());
    m_size = 0;
    m_handed = 0;
}

void FileReplacement::commit(const std::function<void()>& idle) {
    checkOpen();
    std::atomic<bool> abandoned{false}; // a flush under way is not cut short
    const bool flushed = m_durability == Durability::Flushed;
    const auto flush = [&] {
        if (!::FlushFileBuffers(handleOf(m_fd)))
            throwWindowsError("Cannot write the file", m_target, ::GetLastError());
    };
    if (flushed && idle)
        runWhileIdle(flush, idle, abandoned);
    else if (flushed)
        flush();
    const int fd = std::exchange(m_fd, -1);
    if (::_close(fd) != 0)
        throw SystemError("Cannot write the file '" + m_target + "'");
    // WRITE_THROUGH returns once the new name is on the disk: what the flush of the folder gives on
    // the other systems.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (flushed ? MOVEFILE_WRITE_THROUGH : 0);
    if (!retryWhileShared([&] { return ::MoveFileExA(m_temporary.c_str(), m_target.c_str(), flags) != 0; }))
        throwWindowsError("Cannot replace the file", m_target, ::GetLastError());
    m_committed = true;
}

} // namespace halvio::platform
