#include "DetachedSpawn.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>

namespace halvio::platform {

namespace {

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

SpawnResult spawnDetached(const std::string& program, std::vector<std::string> arguments,
                          std::vector<std::string> environment, const std::string& currentDirectory) {
    SpawnFileActions actions;
    if (!currentDirectory.empty()) {
        if (const int error = posix_spawn_file_actions_addchdir_np(actions.get(), currentDirectory.c_str()))
            return {0, error};
    }
    for (const int stream : {0, 1, 2}) {
        if (const int error = posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null",
                                                               stream == 0 ? O_RDONLY : O_WRONLY, 0))
            return {0, error};
    }

    SpawnAttributes attributes;
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setsigmask(attributes.get(), &noneBlocked);
    posix_spawnattr_setflags(attributes.get(),
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    SpawnResult result;
    result.error =
        posix_spawn(&result.pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    return result;
}

} // namespace halvio::platform
