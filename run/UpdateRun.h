#pragma once
// One run of the updater without any window toolkit: it owns every component of the run for the
// program's life and orders its steps, connect → exchange → transfer → end. A window (Qt on Linux,
// Win32 on Windows) owns it, shows it through RunView, drives it from its handlers and timers, and
// keeps the handlers, under the names the run has always known them by, that call into it.

#include "CrashReport.h"
#include "HttpClient.h"
#include "Model.h"
#include "RunContext.h"
#include "RunLogFile.h"

#include "RunOutcome.h"
#include "ZipReader.h"
#include <chrono>
#include <string>

#include <string>

namespace halvio {

class RunView;

class UpdateRun {
public:
    // view: the window, which outlives the run. programFile: the running program file; its folder
    // holds kliso.ini, the update folder and the run's log files. Opens the run log with the run's
    // first line; nothing else is read or shown yet.
    UpdateRun(RunView& view, const std::string& programFile);
    // The run log's last line says how the run ended.
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // The window's creation: the database names and the direct-connection choice from kliso.ini,
    // and the workstation's proxy for the update service.
    void create();
    // The window is on screen: the connection at start (and the self-update check).
    void connect();
    // Button1: the exchange with the update service, then the transfer of the newer packages it
    // selected, then the end of the run.
    void start();
    // The transfer procedure alone (Button3Click).
    void transfer();
    // Timer1, once a second while the countdown runs: Button1 shows the seconds left, and the run
    // starts when they are spent.
    void countdownTick();
    // After an error that no step caught: nothing more is started, SETUP is not stamped, and the
    // window closes by itself.
    void endAfterError();
    // "Abandonner": the program ends. A step under way is first unwound (RunView::processMessages
    // throws RunAbandoned), which removes its temporaries and releases the installation lock; then
    // the process ends at once with exit code 0.
    void abandon();
    bool abandonRequested() const { return m_abandonRequested; }
    // What the window calls every kEndRequestPoll: once the system asked the program to end (the
    // session ending, the workstation shutting down), the run is abandoned as by "Abandonner", with
    // its own log line. True while a step under way still has to unwind: the window then closes
    // its dialogs, which would otherwise hold the step until they close by themselves.
    bool followEndRequest();
    // The session ends now (on Windows, once the window returns from WM_ENDSESSION the system may end
    // the process): the run is logged as abandoned and the process ends here, a step under way left
    // as a killed run leaves it (the server rolls back its transaction; its lock runs out).
    [[noreturn]] void endAtSessionEnd();
    // The longest the session's end waits for the window to see it: a system ending a session gives
    // its programs a few seconds.
    static constexpr std::chrono::milliseconds kEndRequestPoll{100};
    // The workstation's proxy text, as the proxy query gives it.
    static std::string proxyText();

    Model model;
    platform::HttpClient HTTP;      // the update service: proxy, progress events, redirections
    platform::HttpClient httplocal; // the workstations
    platform::ZipReader uz;
    // The program folder's maj_kliso.log: the activity log and the crash reports' errors of every run.
    platform::RunLogFile runLog;
    CrashReport crashReport;
    RunContext context;

private:
    // Runs a step of the run: an abandon that unwinds it ends the program once it has unwound.
    template <typename Step> void asStep(Step&& step);
    void transferPackages();
    // The run's first line; in the temporary folder when the program folder cannot be written.
    void startRunLog(const std::string& firstLine);
    [[noreturn]] void endAbandoned();
    // Tells the service that answered the report how the run ended, once per run (OutcomePost.h).
    void sendOutcome();

    std::string m_abandonLine;
    platform::HttpClient m_outcomeClient;
    bool m_outcomeSent = false;
    RunOutcome m_outcome;
    int m_stepsUnderWay = 0;
    bool m_abandonRequested = false;
    bool m_endRequestSeen = false;
};

} // namespace halvio
