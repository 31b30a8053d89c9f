/*
 * Starts the updater as a child process through ChildProcesses and follows it by pid: the
 * constructor stamps the start time, isRunning records when it first sees the end, and waitEnded
 * polls isRunning until the limit, then kills the process.
 */
#include "UpdaterRun.h"

#include "ChildProcesses.h"
#include "ClinicInstallation.h"

#include <QTest>

namespace halvio::test {

UpdaterRun::UpdaterRun(ChildProcesses& processes, const ClinicInstallation& clinic,
                       const std::string& display, const std::vector<std::string>& environment)
    : m_processes(processes) {
    SpawnOptions options;
    options.arguments = {clinic.updater()};
    std::vector<std::string> extra = environment;
    // An empty display selects Qt's offscreen platform; otherwise xcb on the given X display,
    // after the caller's variables.
    if (display.empty())
        extra.push_back("QT_QPA_PLATFORM=offscreen");
    else
        extra.insert(extra.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
    options.environment = cleanEnvironment(extra);
    // Not the program folder: the updater must find its files through its own path.
    options.workingDirectory = clinic.otherFolder();
    options.outputFile = clinic.outputFile();
    m_started = QDateTime::currentDateTime();
    m_pid = m_processes.start(options);
}

UpdaterRun::UpdaterRun(ChildProcesses& processes, pid_t pid) : m_processes(processes), m_pid(pid) {}

bool UpdaterRun::isRunning() {
    if (m_processes.hasEnded(m_pid)) {
        // Only the first check that sees the end sets m_ended, so ended() keeps the earliest time
        // observed.
        if (!m_ended.isValid())
            m_ended = QDateTime::currentDateTime();
        return false;
    }
    return true;
}

bool UpdaterRun::waitEnded(std::chrono::milliseconds limit) {
    // The limit's milliseconds are narrowed to int for qWaitFor, which keeps processing Qt events
    // between checks.
    if (QTest::qWaitFor([&] { return !isRunning(); }, static_cast<int>(limit.count())))
        return true;
    m_processes.kill(m_pid);
    return false;
}

std::optional<int> UpdaterRun::exitCode() {
    return m_processes.exitCode(m_pid);
}

} // namespace halvio::test
