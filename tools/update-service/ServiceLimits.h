#pragma once
// What the service gives one client, and all of them, on the open internet. Each limit has a name (the
// service's --limit NAME=VALUE option and its README), a default and the reason for that default. A
// request past a limit is refused cheaply (its status and a log note say which limit), before the
// work or the storage it would cost.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvio::tools {

struct ServiceLimits {
    // Connections one address holds open at once; more are closed as they are accepted. A clinic's
    // updaters open one connection at a time, and a clinic behind one address has a few workstations:
    // this leaves room for several clinics sharing an address, and keeps one host that opens hundreds
    // of connections (and trickles a byte now and then into each) from taking the workers.
    std::size_t connectionsPerAddress = 32;
    // A whole request (its line, headers and body) must arrive within this time, however slowly it
    // trickles: a clinic's report is a few kilobytes, sent at once.
    std::size_t requestSeconds = 10;
    // A report's body. A clinic's report is a few kilobytes (its settings, users and three months of
    // faxes per site and day); a larger one is refused with 413 before it is read.
    std::size_t reportBytes = std::size_t{1} << 20;
    // The report bodies held in memory at once, all clients together; a report that would go past it
    // is refused with 503 before it is read, so that concurrent large posts cannot take the memory.
    std::size_t reportMemoryBytes = std::size_t{64} << 20;
    // Reports per address in a minute (a bucket refilled evenly over the minute); more get 429. An
    // updater sends one report per run and runs when a workstation starts.
    std::size_t reportsPerAddressPerMinute = 60;
    // Reports per client code in an hour; more get 429. Every workstation of a clinic reports under
    // its code, each at its start.
    std::size_t reportsPerCodePerHour = 120;
    // Run outcomes per address in a minute and per client code in an hour, as for reports; more get
    // 429. An updater posts one outcome at the end of a run that reached the service, after its report.
    std::size_t outcomesPerAddressPerMinute = 60;
    std::size_t outcomesPerCodePerHour = 120;
    // The reports folder's total size. Past it a report is not stored (the log says so) and the clinic
    // is still answered: its update matters more than one report, and nobody fills the disk.
    std::uint64_t reportsFolderBytes = std::uint64_t{10} << 30;
    // Failed console logins from one address: after each, the next attempt from that address waits
    // this many milliseconds, doubled at every failure up to consoleLoginMaxDelayMs; a success clears
    // it. Attempts that come during the wait get 429 without being checked.
    std::size_t consoleLoginDelayMs = 500;
    std::size_t consoleLoginMaxDelayMs = 60000;
};

// Sets the limit named in "NAME=VALUE" (names as in the README: connections-per-address, ...). Throws
// std::invalid_argument naming the problem for an unknown name or a value that is no whole number
// above 0.
void setLimit(ServiceLimits& limits, std::string_view nameAndValue);

// "NAME=VALUE" per limit, one a line, for the usage text and the README.
std::string limitsText(const ServiceLimits& limits);

} // namespace halvio::tools
