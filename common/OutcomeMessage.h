#pragma once
// The run's outcome as the updater sends it to the update service at the end of a run that reached
// the service (format in tools/update-service/README.md): which updater and vendor key ran, how the
// run ended and why, and what became of each package the reply offered. It carries no patient's or
// user's data: names, dates and sizes of packages, and the texts of the updater and the server.
// Texts are Windows-1252 bytes; lines end with CR LF.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvio {

// The form of the message; a later form takes a new number and the service reads both.
inline constexpr int kOutcomeFormat = 1;
// Server messages of refused statements the message carries at most (the count says how many there
// were): enough to see what went wrong, few enough that a script refused line after line stays small.
inline constexpr size_t kOutcomeServerMessages = 5;
// A text longer than this is cut: a server message or a cause is a line of a log, not a document.
inline constexpr size_t kOutcomeTextLimit = 500;
// A message larger than this is not one an updater sends (some 1,000 offered packages fit).
inline constexpr size_t kOutcomeMessageLimit = 256u << 10;

enum class OutcomeRun { Completed, Failed, Abandoned };

enum class PackageResult {
    Installed,          // installed in this run
    InstalledElsewhere, // another workstation of the clinic installed it meanwhile
    Refused,    // the updater would not install it (a MAJ_KLISO that is no updater of this workstation)
    Failed,     // its download or installation failed: category and cause say why
    Current,    // offered, not newer than the one installed: nothing to do
    NotReached, // newer, but the run ended before its turn
};

struct OutcomePackage {
    std::string name;
    std::string date; // as offered, "yyyy.mm.dd hh:nn:ss"
    PackageResult result = PackageResult::NotReached;
    std::string category; // a failure's kind: download, save, install, locked; else empty
    std::string cause;    // a failure's reason; else empty
    std::uint64_t bytes = 0;
    double seconds = 0;
};

struct OutcomeMessage {
    int format = kOutcomeFormat;
    std::string updater; // the updater's version
    std::string key;     // fingerprints of the vendor keys it carries, comma-separated, or "unsigned"
    OutcomeRun run = OutcomeRun::Completed;
    std::string cause; // French: why a run failed
    std::vector<OutcomePackage> packages;
    int refusedStatements = 0;
    std::vector<std::string> serverMessages; // the first kOutcomeServerMessages
};

std::string_view outcomeRunName(OutcomeRun run);
std::string_view packageResultName(PackageResult result);

// The message's bytes. Line breaks and "|" in texts become blanks, texts are cut to kOutcomeTextLimit,
// server messages to the first kOutcomeServerMessages.
std::string outcomeMessageBody(const OutcomeMessage& message);

// The message read back; nothing, with `fault` saying why, for bytes that are no such message (a
// first line that is not "halvio-outcome=N" with a known N, an unknown key or result, a number
// that is none). Unknown keys are faults so that a typing error in a vendor's own service shows.
std::optional<OutcomeMessage> parseOutcomeMessage(std::string_view bytes, std::string& fault);

} // namespace halvio
