#pragma once
// How a run ended, said in the last line of its log so that support staff can tell at a glance.

#include <string>

namespace halvio {

enum class RunResult {
    NotRun,    // the window closed before the run did anything that ends it
    Completed, // the clinic is up to date, or the updater handed over to its replacement
    Failed,    // the run ended without installing everything it was offered
    Abandoned, // "Abandonner" was pressed, or the workstation asked the program to end
};

struct RunOutcome {
    RunResult result = RunResult::NotRun;
    std::string cause; // French, Windows-1252: why a run failed
};

// The run log's last line for the outcome.
std::string outcomeLine(const RunOutcome& outcome);

} // namespace halvio
