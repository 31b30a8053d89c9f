#pragma once
// Starting a program that outlives its starter, on POSIX (Linux sources only): the way
// ProgramStartLinux.cpp starts programs, shared with the copy tool, which also watches how the
// program it started ends.

#include <string>
#include <sys/types.h>
#include <vector>

namespace halvio::platform {

struct SpawnResult {
    pid_t pid = 0;
    int error = 0; // the errno value when it could not be started (exec failure included), else 0
};

// Starts program (a path) with these arguments (arguments[0] included) and environment ("NAME=value"
// each), in currentDirectory (empty: the caller's): its own session, standard streams on the null
// device, every signal at its default and none blocked (what the caller ignores, such as SIGPIPE,
// must not carry over). The caller may wait for the process; it never has to.
SpawnResult spawnDetached(const std::string& program, std::vector<std::string> arguments,
                          std::vector<std::string> environment, const std::string& currentDirectory);

} // namespace halvio::platform
