/*
 * Implements the replacement with POSIX calls. Bytes go to a descriptor on a temporary beside the
 * target through positional writes at m_size, and commit runs fsync, close, rename and an fsync of
 * the folder. m_handed marks the prefix already passed to sync_file_range, and restart resets it
 * along with m_size. m_committed and m_kept decide whether the destructor unlinks the temporary,
 * and commit and discard set m_fd to -1 so that it is not closed twice.
 */
#include "FileDescriptor.h"
#include "FileReplacement.h"
#include "SystemError.h"
#include "WorkWhileIdle.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace halvio::platform {

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // For "a.bin" this gives ".", for "/a.bin" it gives "/", and for "/opt/x/a.bin" it gives
    // "/opt/x".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string temporaryPattern(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // For "/opt/x/a.bin" the pattern is "/opt/x/.a.bin.XXXXXX", and mkostemp replaces the six X's
    // in place.
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".XXXXXX";
}

} // namespace

FileReplacement::FileReplacement(std::string target, Durability durability)
    : m_target(std::move(target)), m_durability(durability), m_temporary(temporaryPattern(m_target)) {
    // mkostemp writes into m_temporary's buffer, so afterwards m_temporary holds the real name
    // that unlink and rename use.
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0)
        throwSystemError("Cannot create a file beside", m_target, errno);
    // mkostemp creates the file for its owner only; a program file must stay readable by all.
    struct stat previous {};
    // Masking with 07777 keeps only the permission bits of st_mode; a missing target gives 0644.
    const mode_t mode = ::stat(m_target.c_str(), &previous) == 0 ? (previous.st_mode & 07777) : 0644;
    if (::fchmod(m_fd, mode) != 0) {
        const int error = errno;
        ::close(m_fd);
        ::unlink(m_temporary.c_str());
        throwSystemError("Cannot set the permissions of the file", m_target, error);
    }
}

FileReplacement::FileReplacement(std::string target, std::string temporary, Durability durability)
    : m_target(std::move(target)), m_durability(durability), m_temporary(std::move(temporary)), m_kept(true) {
    m_fd = ::open(m_temporary.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        const int error = errno;
        if (m_fd >= 0)
            ::close(m_fd);
        throwSystemError("Cannot create a file beside", m_target, error);
    }
    // A kept temporary goes on where it stopped, and m_handed starts at its size so that its
    // earlier bytes are not hinted to the disk again.
    m_size = static_cast<std::size_t>(info.st_size);
    m_handed = m_size;
}

FileReplacement::~FileReplacement() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_kept)
        ::unlink(m_temporary.c_str());
}

void FileReplacement::discard() noexcept {
    if (m_committed)
        return;
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    ::unlink(m_temporary.c_str());
    m_kept = false;
}

// Writes every byte at the end of what is there, going on after short writes and interruptions.
void FileReplacement::writePiece(std::string_view piece) {
    std::size_t written = 0;
    while (written < piece.size()) {
        const ssize_t count =
            ::pwrite(m_fd, piece.data() + written, piece.size() - written, static_cast<off_t>(m_size));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("Cannot write the file", m_target, errno);
        }
        written += static_cast<std::size_t>(count);
        m_size += static_cast<std::size_t>(count);
    }
    // With 20 MiB written and nothing handed yet, this loop hints two 8 MiB ranges and leaves 4
    // MiB for a later piece or for the fsync.
    while (m_durability == Durability::Flushed && m_size - m_handed >= kWritePiece) {
        // Only a hint: the fsync of commit() is what the contract rests on.
        ::sync_file_range(m_fd, static_cast<off_t>(m_handed), static_cast<off_t>(kWritePiece),
                          SYNC_FILE_RANGE_WRITE);
        m_handed += kWritePiece;
    }
}

void FileReplacement::restart() {
    checkOpen();
    // A file cut to nothing is pushed to the disk at its close by some file systems (ext4's
    // replace-via-truncate rule); an empty one has nothing to cut.
    if (m_size == 0)
        return;
    if (::ftruncate(m_fd, 0) != 0)
        throwSystemError("Cannot write the file", m_target, errno);
    m_size = 0;
    m_handed = 0;
}

void FileReplacement::commit(const std::function<void()>& idle) {
    checkOpen();
    std::atomic<bool> abandoned{false}; // a flush under way is not cut short
    const bool flushed = m_durability == Durability::Flushed;
    const auto flush = [&] {
        if (::fsync(m_fd) != 0)
            throwSystemError("Cannot write the file", m_target, errno);
    };
    if (flushed && idle)
        runWhileIdle(flush, idle, abandoned);
    else if (flushed)
        flush();
    // m_fd is cleared before the close so the destructor does not close it again, and a failed
    // close stops the commit before the rename.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        throwSystemError("Cannot write the file", m_target, errno);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throwSystemError("Cannot replace the file", m_target, errno);
    m_committed = true;
    if (!flushed)
        return;

    const std::string folder = folderOf(m_target);
    // The fsync of the folder makes the rename itself last; when it fails, the target has already
    // been replaced.
    FileDescriptor folderHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderHandle.get() < 0 || ::fsync(folderHandle.get()) != 0)
        throwSystemError("Cannot flush the folder", folder, errno);
}

} // namespace halvio::platform
