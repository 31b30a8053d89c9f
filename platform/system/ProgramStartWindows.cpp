#include "Files.h"
#include "ProgramPath.h"
#include "ProgramStart.h"

#include <algorithm>
#include <optional>
#include <string>

#include <windows.h>

namespace halvio::platform {

namespace {

// WinExec's show-window value: SW_SHOW, the program's window shown as it asks.
constexpr UINT kShowWindow = 5;
// WinExec returns a value above this one when the program was started.
constexpr UINT kWinExecErrorLimit = 31;

bool isAbsolute(const std::string& path) {
    return (path.size() >= 2 && path[1] == ':') || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

std::optional<std::string> findProgram(const std::string& name, const std::string& folder) {
    const std::string path = isAbsolute(name) ? name : joinPath(folder, name);
    for (const std::string& candidate : {path, path + ".exe"}) {
        if (fileExists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Sets the current folder for the scope and puts the previous one back: a program started by WinExec
// runs in its starter's current folder.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder) {
        char previous[MAX_PATH] = {};
        const DWORD length = ::GetCurrentDirectoryA(sizeof previous, previous);
        if (length > 0 && length < sizeof previous)
            m_previous.assign(previous, length);
        m_changed = !folder.empty() && ::SetCurrentDirectoryA(folder.c_str());
    }
    ~CurrentFolder() {
        if (m_changed && !m_previous.empty())
            ::SetCurrentDirectoryA(m_previous.c_str());
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool changed() const { return m_changed; }

private:
    std::string m_previous;
    bool m_changed = false;
};

} // namespace

bool startProgram(std::string_view commandLine, const std::string& currentDirectory) noexcept {
    try {
        const std::size_t begin = commandLine.find_first_not_of(" \t");
        if (begin == std::string_view::npos)
            return false;
        const std::size_t end = std::min(commandLine.find_first_of(" \t", begin), commandLine.size());
        const std::optional<std::string> program =
            findProgram(std::string(commandLine.substr(begin, end - begin)), currentDirectory);
        if (!program)
            return false;
        // The program found, quoted for a folder with blanks, then the arguments as given.
        const std::string line = "\"" + *program + "\"" + std::string(commandLine.substr(end));

        // The started program inherits the environment: it finds this process's id there.
        if (!::SetEnvironmentVariableA(kStarterPidVariable, std::to_string(::GetCurrentProcessId()).c_str()))
            return false;
        CurrentFolder folder(currentDirectory);
        if (!currentDirectory.empty() && !folder.changed())
            return false;
        return ::WinExec(line.c_str(), kShowWindow) > kWinExecErrorLimit;
    } catch (...) {
        return false;
    }
}

} // namespace halvio::platform
