#pragma once
// What the console shows of the clinics' updaters, from the run outcomes they sent (OutcomeMessage):
// plain values filled by the outcome index, rendered by the fleet sections of the pages. Texts are UTF-8.

#include <cstdint>
#include <string>
#include <vector>

namespace halvio::tools::console {

// A clinic's package as its latest outcomes say: "installed" (installed there, by another workstation,
// or already current), "pending" (offered, not reached yet), "failing" (failed or refused, with why).
struct FleetPackage {
    std::string name, date;
    std::string state;    // "installed", "pending", "failing"
    std::string category; // a failure's kind
    std::string cause;    // a failure's reason
    int failedRuns = 0;   // runs in a row that failed on it
    std::string at;       // when the outcome that said so arrived
};

struct FleetClinic {
    std::string code;
    std::string lastOutcomeAt; // "yyyy.mm.dd hh:nn:ss"
    std::string updater;       // version
    std::string key;           // fingerprints, or "unsigned"
    std::string run;           // "completed", "failed", "abandoned"
    std::string cause;
    int refusedStatements = 0;
    std::vector<std::string> serverMessages;
    int outcomes = 0;
    std::vector<FleetPackage> packages; // by name then date
};

// One package version across the clinics.
struct PackageAdoption {
    std::string name, date;
    int installed = 0;
    int pending = 0;
    struct Failure {
        std::string cause; // category and reason
        int clinics = 0;
    };
    int failing = 0;
    std::vector<Failure> failures; // the most frequent first
    std::vector<std::string> failingClinics;
};

// A clinic the vendor should look at, and why (French).
struct AttentionItem {
    std::string code;
    std::string reason;
};

} // namespace halvio::tools::console
