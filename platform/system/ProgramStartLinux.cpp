/*
 * Starts a program on Linux from a command line. The line is split at blanks and tabs, and the
 * first word becomes an existing file, as given or with ".exe", relative to currentDirectory
 * unless it is absolute. spawnDetached then gets that path, the arguments with their first one
 * replaced by it, this process's environment with its pid under kStarterPidVariable, and the
 * folder. Any failure, an exception included, gives false.
 */
#include "DetachedSpawn.h"
#include "Files.h"
#include "ProgramPath.h"
#include "ProgramStart.h"

#include <algorithm>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace halvio::platform {

namespace {

// Quotes are not handled: "ls -l\t/tmp" gives ls, -l and /tmp, and a quoted folder with blanks is
// split in two.
std::vector<std::string> splitAtBlanks(std::string_view text) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t begin = text.find_first_not_of(" \t", pos);
        if (begin == std::string_view::npos)
            break;
        // min turns npos into the end of the text when the last word runs to it.
        const size_t end = std::min(text.find_first_of(" \t", begin), text.size());
        words.emplace_back(text.substr(begin, end - begin));
        pos = end;
    }
    return words;
}

std::optional<std::string> findProgram(const std::string& name, const std::string& folder) {
    // name is never empty, since splitAtBlanks yields no empty word.
    const std::string path = name.front() == '/' ? name : joinPath(folder, name);
    for (const std::string& candidate : {path, path + ".exe"}) {
        if (fileExists(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> environmentWithStarterPid() {
    const std::string prefix = std::string(kStarterPidVariable) + "=";
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        // An existing entry for the variable is dropped, so the child sees only this process's
        // pid.
        if (std::string_view(*entry).substr(0, prefix.size()) != prefix)
            variables.emplace_back(*entry);
    }
    variables.push_back(prefix + std::to_string(::getpid()));
    return variables;
}

} // namespace

bool startProgram(std::string_view commandLine, const std::string& currentDirectory) noexcept {
    try {
        std::vector<std::string> arguments = splitAtBlanks(commandLine);
        if (arguments.empty())
            return false;
        const std::optional<std::string> program = findProgram(arguments.front(), currentDirectory);
        if (!program)
            return false;
        // The first argument becomes the resolved path.
        arguments.front() = *program;
        // An error of 0 means the program started; it is not waited for.
        return spawnDetached(*program, std::move(arguments), environmentWithStarterPid(), currentDirectory)
                   .error == 0;
    } catch (...) {
        return false;
    }
}

} // namespace halvio::platform
