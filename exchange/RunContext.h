#pragma once
// Everything a step of the run works with, owned by the run for the program's life. It sits
// with the exchange, the first step of a run that needs it; the transfer steps reach it from there.

#include "OutcomeMessage.h"
#include "RunTimers.h"
#include "ServiceHosts.h"
#include "SignedReply.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvio {

class Model;
class RunView;

namespace platform {
class HttpClient;
class ZipReader;
} // namespace platform

struct RunContext {
    RunView& view;
    Model& model;
    platform::HttpClient& http;      // HTTP: the update service, with proxy, events and redirections
    platform::HttpClient& httplocal; // the workstations: no proxy, no events, no redirections
    platform::ZipReader& uz;         // the package extractor, its password set at start
    // The running program file, and its folder ending with the separator.
    std::string programFile;
    std::string programFolder;

    // The update service's hosts this run talks to, and the intervals of the window's timers: the
    // build's values and the program's own delays unless a test gives others.
    ServiceHosts hosts = {};
    RunTimers timers = {};

    // The sum of the announced sizes of the packages saved so far in this run; the progress
    // handler adds the bytes of the transfer under way to it.
    std::int32_t runningTotal = 0;

    // Saves the direct-connection choice into kliso.ini (errors ignored); nothing when empty.
    std::function<void(bool directConnection)> saveBetaFlag = nullptr;

    // The length and SHA-256 of every package file that the reply of this run offers, as the
    // vendor signed them; nothing when the updater runs unsigned.
    std::optional<std::vector<signedreply::ManifestEntry>> signedPackages = std::nullopt;

    // Statements of this run's reply (the settings, the service's statements) that a record held by
    // another workstation kept from being applied past the wait: the run is then not stamped as
    // complete in SETUP, so that the clinic and the vendor see it was not.
    int blockedReplyStatements = 0;

    // Writes a line to the run log only, not to the window: what support needs to know (the reason
    // a host failed) and the clinic's screen does not show. Nothing when empty.
    std::function<void(const std::string& line)> supportLog = nullptr;
    void logForSupport(const std::string& line) const {
        if (supportLog)
            supportLog(line);
    }

    // What the vendor is told at the end of the run (OutcomeMessage): the host whose answer the run
    // applied (empty until one answered: no outcome is sent), what became of each package offered,
    // and the statements the clinic's database server refused, with its first messages.
    std::string answeringHost = {};
    std::string reportedClient = {}; // SETUP.CLIENT as the report was posted for it
    std::vector<OutcomePackage> packageResults = {};
    int refusedStatements = 0;
    std::vector<std::string> refusalMessages = {};

    // Lets the window paint and run its timers, leaving clicks and keys for later: what a long
    // call that must not be interrupted (a large file reaching the disk) calls while it lasts.
    std::function<void()> paintAndTimers = nullptr;

    // The clock the progress handler paces its repaints by (TransferProgress.h); tests give their own.
    std::function<std::chrono::steady_clock::time_point()> steadyNow = [] {
        return std::chrono::steady_clock::now();
    };
    // When the progress handler last repainted the window, and whether a change it shows has not
    // been painted since.
    std::chrono::steady_clock::time_point lastProgressRepaint{};
    bool progressRepaintPending = false;
};

} // namespace halvio
