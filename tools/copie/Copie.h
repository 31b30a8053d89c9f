#pragma once
// The steps of the copy tool. Names are relative to the current directory.
//
// The previous updater is kept beside the new one, as kPreviousUpdaterName, until the new one has
// started; when it does not come up, the previous one is put back and the trace of
// common/CopyToolTrace.h ("maj_kliso.retour": one line "yyyy.mm.dd hh:nn:ss REASON", CR LF) is left
// for the next run of the updater, which logs it and deletes it. The previous updater is not started
// again: it would find the same newer updater in the database and replace itself once more.

#include <chrono>
#include <string>
#include <string_view>

namespace halvio::copie {

inline constexpr const char* kPreviousUpdaterName = "maj_kliso.old";

// How long the new updater is watched once started. It "has started" when it still runs at the end
// of this time, or has ended within it with exit code 0 (it ran: a user pressed "Abandonner", or the
// run had nothing to do). An updater that cannot run shows it at once: a file that is no program is
// refused by the system, a missing library or a crash in its start-up ends it with a failure code
// within a second; a working one shows its window and counts down for six seconds.
inline constexpr std::chrono::seconds kStartWatch{5};

// The name as given when such a file exists; otherwise the folder's entry that matches it ignoring
// ASCII case (the updater writes "Maj_kliso.new", its command line says "maj_kliso.new"); otherwise
// the name as given.
std::string resolveName(std::string_view name);

// The file kept beside target while the new updater proves itself.
std::string previousUpdaterOf(const std::string& target);

// Waits until the updater that started this tool has ended, so that its file can be replaced and
// started anew. False when it still runs after the limit.
bool waitForUpdater(const std::string& target, std::chrono::seconds limit);

// Replaces target with the content of source without ever leaving a partly written target: the
// copy is written beside it, reaches the disk, keeps the target's permissions (and is executable),
// and takes the later of the source's last-write time and now. The file it replaces is kept as
// `previous` (an older file of that name is replaced), unchanged: content, permissions, time. Throws
// SystemError; the target is then as it was.
void copyOver(const std::string& source, const std::string& target, const std::string& previous);

// Puts `previous` back as target, durably. Throws SystemError.
void restorePrevious(const std::string& previous, const std::string& target);

struct StartOutcome {
    bool started = false;
    std::string failure; // why it has not started (English, one line); empty when it has
};

// Starts target (detached: it outlives this tool) in the current directory and watches it for
// `watch`, as kStartWatch says.
StartOutcome startAndWatch(const std::string& target, std::chrono::milliseconds watch);

// After copyOver: starts the new updater and keeps it when it has started (the previous one is
// deleted); otherwise puts the previous one back, leaves the trace and throws std::runtime_error
// saying why.
void startOrPutBack(const std::string& target, const std::string& previous, std::chrono::milliseconds watch);

} // namespace halvio::copie
