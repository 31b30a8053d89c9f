/*
 * POSIX implementation of the file helpers: existence tests through stat, folder creation that
 * accepts a folder already there, whole-file reads and writes through a FileDescriptor that owns
 * the descriptor, deletion, the modification time in whole seconds, and adding execute bits.
 * Failures throw SystemError with the path and errno's text. deleteFile and setLastWriteTime
 * answer with a bool instead.
 */
#include "FileDescriptor.h"
#include "Files.h"
#include "SystemError.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvio::platform {

namespace {

// Writes every byte, going on after short writes and interruptions.
void writeAll(int fd, std::string_view bytes, const std::string& path) {
    // Counts the bytes the system has taken; an empty view writes nothing.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            // A signal came before any byte was written, so the same range is tried again.
            if (errno == EINTR)
                continue;
            throwSystemError("Cannot write the file", path, errno);
        }
        // After a short write, say 10 of 100 bytes, the next call starts at offset 10 with 90
        // bytes.
        written += static_cast<std::size_t>(count);
    }
}

} // namespace

bool fileExists(const std::string& path) {
    struct stat info {};
    // Any stat failure, a missing path or a forbidden folder, gives false.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool folderExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void createFolder(const std::string& path) {
    // The process umask still trims 0755.
    if (::mkdir(path.c_str(), 0755) != 0) {
        // errno is saved first because folderExists calls stat, which may overwrite it.
        const int error = errno;
        // EEXIST also comes for a plain file of that name, and that still throws.
        if (error == EEXIST && folderExists(path))
            return;
        throwSystemError("Cannot create the folder", path, error);
    }
}

std::string readWholeFile(const std::string& path) {
    // O_CLOEXEC keeps the descriptor out of programs this process later execs.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throwSystemError("Cannot open the file", path, errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0)
            return bytes;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("Cannot read the file", path, errno);
        }
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

void writeWholeFile(const std::string& path, std::string_view bytes) {
    // O_TRUNC empties an existing file; 0644, trimmed by the umask, applies only to a new one.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0)
        throwSystemError("Cannot open the file for writing", path, errno);
    writeAll(file.get(), bytes, path);
    // close can report a write failure that the system delayed, so its result is checked.
    if (file.close() != 0)
        throwSystemError("Cannot write the file", path, errno);
}

bool deleteFile(const std::string& path) noexcept {
    return ::unlink(path.c_str()) == 0;
}

DateTime lastWriteTime(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throwSystemError("Cannot read the time of the file", path, errno);
    // Only tv_sec is passed on, so the sub-second part is dropped.
    return fromUnixSeconds(static_cast<std::int64_t>(info.st_mtim.tv_sec));
}

bool setLastWriteTime(const std::string& path, const DateTime& localTime) noexcept {
    struct timespec times[2] = {};
    // UTIME_OMIT leaves the access time as it is; the modification time gets whole seconds with
    // tv_nsec 0.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(toUnixSeconds(localTime));
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

void makeExecutable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throwSystemError("Cannot read the permissions of the file", path, errno);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type: 0644
    // becomes 0755.
    if (::chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) != 0)
        throwSystemError("Cannot make the file executable", path, errno);
}

} // namespace halvio::platform
