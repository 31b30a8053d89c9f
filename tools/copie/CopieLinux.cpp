/*
 * Replaces the updater's file on Linux and starts the new one. waitForUpdater first polls the
 * updater's process id, taken from the environment or else from the parent, until the process has
 * ended. copyOver then writes a whole, synced copy beside the target under a random name. It links
 * the old file as `previous` and renames the copy over the target, so every step leaves a complete
 * updater under one of the two names. startAndWatch spawns the result and reads its early exit
 * status, and restorePrevious renames `previous` back over the target when that status is a
 * failure.
 */
#include "Copie.h"
#include "DetachedSpawn.h"
#include "FileDescriptor.h"
#include "Files.h"
#include "ProgramStart.h"
#include "SystemError.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// The process environment, copied whole into the spawned updater so that it sees the same
// variables as this tool.
extern char** environ;

namespace halvio::copie {

using platform::FileDescriptor;

namespace {

// Every failure here becomes a SystemError reading "What 'path': strerror text", e.g. "Cannot
// replace 'maj_kliso': Permission denied".
[[noreturn]] void fail(const char* what, const std::string& path, int error) {
    throw platform::SystemError(std::string(what) + " '" + path + "': " + std::strerror(error));
}

// The updater names itself in the environment of the programs it starts; a tool started some
// other way waits for its parent.
pid_t updaterPid() {
    if (const char* text = std::getenv(platform::kStarterPidVariable)) {
        pid_t pid = 0;
        const char* end = text + std::strlen(text);
        // The whole text must parse as a positive number: "1234" gives 1234, while "12x", "-5" or
        // "0" fall through to the parent.
        if (std::from_chars(text, end, pid).ptr == end && pid > 0)
            return pid;
    }
    return ::getppid();
}

// A process that has ended but is not yet reaped by its parent counts as ended.
bool isRunning(pid_t pid) {
    // kill with signal 0 only probes; ESRCH means no such process, while EPERM (someone else's
    // process) goes on to /proc.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The name in /proc/PID/stat is in parentheses and may itself hold ')' or spaces, so the last
    // ')' is searched; in "4242 (maj kliso) S 1 ..." the state 'S' sits two characters after it. A
    // missing or unreadable file leaves the text empty and counts as running.
    const size_t name = text.rfind(')');
    if (name == std::string::npos || name + 2 >= text.size())
        return true;
    const char state = text[name + 2];
    return state != 'Z' && state != 'X';
}

// Removes the temporary copy unless it has been renamed over the target.
class TemporaryFile {
public:
    // Owns the path of the temporary copy; the destructor unlinks it when copyOver throws before
    // the rename.
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    ~TemporaryFile() {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Called once the rename has moved the copy to the target, after which the path no longer
    // names it.
    void keep() { m_path.clear(); }

private:
    std::string m_path;
};

void writeAll(int fd, const std::string& bytes, const std::string& path) {
    size_t written = 0;
    while (written < bytes.size()) {
        // A short write advances `written` and writes the rest; EINTR makes the loop try the same
        // bytes again.
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno != EINTR)
            fail("Cannot write", path, errno);
        if (count > 0)
            written += static_cast<size_t>(count);
    }
}

void syncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The folder keeps its trailing slash: "a/b/maj_kliso" gives "a/b/", and a bare "maj_kliso"
    // gives ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // fsync on the folder makes the renames inside it durable; neither a failed open nor the fsync
    // result is reported.
    if (directory.get() >= 0)
        ::fsync(directory.get());
}

} // namespace

bool waitForUpdater(const std::string&, std::chrono::seconds limit) {
    const pid_t updater = updaterPid();
    // Pid 1 is the reaper: the parent is gone already.
    if (updater <= 1)
        return true;
    // Polls every 50 ms on the steady clock, so changes to the wall clock do not shorten or
    // lengthen the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (isRunning(updater)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void copyOver(const std::string& source, const std::string& target, const std::string& previous) {
    const std::string bytes = platform::readWholeFile(source);
    struct stat sourceInfo {};
    if (::stat(source.c_str(), &sourceInfo) != 0)
        fail("Cannot read the time of", source, errno);
    // The permission bits of the current target are kept and execute is added for all: 0640
    // becomes 0751. With no target yet, 0755 is used.
    mode_t mode = 0755;
    struct stat targetInfo {};
    if (::stat(target.c_str(), &targetInfo) == 0)
        mode = (targetInfo.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH;

    std::string temporaryPath = target + ".XXXXXX";
    // mkstemp replaces the XXXXXX with a unique suffix and creates the file there, so the copy
    // never lands on an existing name.
    FileDescriptor file(::mkstemp(temporaryPath.data()));
    if (file.get() < 0)
        fail("Cannot create a file beside", target, errno);
    TemporaryFile temporary(temporaryPath);
    writeAll(file.get(), bytes, temporaryPath);

    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool sourceIsLater =
        sourceInfo.st_mtim.tv_sec > now.tv_sec ||
        (sourceInfo.st_mtim.tv_sec == now.tv_sec && sourceInfo.st_mtim.tv_nsec > now.tv_nsec);
    // times[0] is the access time (now); times[1] is the last-write time, the later of the
    // source's and now. A source stamped in the future keeps its own time.
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_NOW;
    times[1] = sourceIsLater ? sourceInfo.st_mtim : now;
    // The mode and time are set and the data is fsynced before the rename, so the target name
    // never points at unsynced data.
    if (::fchmod(file.get(), mode) != 0 || ::futimens(file.get(), times) != 0 || ::fsync(file.get()) != 0)
        fail("Cannot write", temporaryPath, errno);
    if (file.close() != 0)
        fail("Cannot write", temporaryPath, errno);
    // The previous updater stays reachable under its own name: a second link to the same file, so
    // that at every moment one of the two names holds a whole updater.
    if (::unlink(previous.c_str()) != 0 && errno != ENOENT)
        fail("Cannot remove", previous, errno);
    // ENOENT is tolerated: with no target installed yet, there is nothing to keep as `previous`.
    if (::link(target.c_str(), previous.c_str()) != 0 && errno != ENOENT)
        fail("Cannot keep the previous updater as", previous, errno);
    // rename replaces the target atomically; a process still running the old file keeps its own
    // copy through the `previous` link.
    if (::rename(temporaryPath.c_str(), target.c_str()) != 0)
        fail("Cannot replace", target, errno);
    temporary.keep();
    syncFolderOf(target);
}

void restorePrevious(const std::string& previous, const std::string& target) {
    if (::rename(previous.c_str(), target.c_str()) != 0)
        fail("Cannot put back", previous, errno);
    // The rename consumes `previous`, so no previous file remains after a put-back.
    syncFolderOf(target);
}

StartOutcome startAndWatch(const std::string& target, std::chrono::milliseconds watch) {
    // Started as the updater starts programs, but this tool keeps the process id to see how it ends.
    const std::string path = std::filesystem::absolute(target).string();
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        environment.emplace_back(*entry);
    const platform::SpawnResult spawned = platform::spawnDetached(path, {path}, std::move(environment), {});
    if (spawned.error != 0)
        return {false, std::string("cannot be started: ") + std::strerror(spawned.error)};
    const pid_t pid = spawned.pid;

    // Rounded up to whole seconds: a 1500 ms watch reads " within 2 s".
    const std::string within =
        " within " + std::to_string(std::chrono::ceil<std::chrono::seconds>(watch).count()) + " s";
    const auto deadline = std::chrono::steady_clock::now() + watch;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns at once; only a return equal to pid means the child has ended and its
        // status is filled.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return {true, {}};
            if (WIFEXITED(status))
                return {false, "exit code " + std::to_string(WEXITSTATUS(status)) + within};
            // For example, a crash in start-up reads "ended by signal 11 within 5 s".
            return {false, "ended by signal " + std::to_string(WTERMSIG(status)) + within};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Still running: it goes on by itself once this tool has ended.
    return {true, {}};
}

} // namespace halvio::copie
