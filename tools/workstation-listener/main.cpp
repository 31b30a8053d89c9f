// workstation-listener: answers GET /MAJ as a clinic workstation's listener and records every call.
// Stops on SIGINT or SIGTERM with exit 0.
#include "Files.h"
#include "OptionParser.h"
#include "ToolProcess.h"
#include "WorkstationListener.h"

#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <string>

namespace {

const char* const kUsage =
    "usage: workstation-listener --listen HOST:PORT [--listen HOST:PORT]... [--record FILE]\n"
    "                            [--ready-file PATH] [--pid-file PATH]\n"
    "  --listen HOST:PORT address to answer GET /MAJ on, repeatable; port 0 takes a free port\n"
    "  --record FILE      every call appended as one line (also printed)\n"
    "  --ready-file PATH  written once every address listens: one HOST:PORT line each\n"
    "  --pid-file PATH    written at start with the process id\n";

// Empty strings mean the option was not given; listen holds at least one address once parsing
// succeeds.
struct Options {
    std::vector<halvio::tools::ListenAddress> listen;
    std::string record;
    std::string readyFile;
    std::string pidFile;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    halvio::tools::OptionParser(kUsage)
        .value("--listen",
               [&](const std::string& value) {
                   options.listen.push_back(halvio::tools::parseListenAddress(value));
               })
        .value("--record", options.record)
        .value("--ready-file", options.readyFile)
        .value("--pid-file", options.pidFile)
        .parse(argc, argv);
    // Thrown inside parseOptions, so a missing --listen is reported as a usage error, like a bad
    // option.
    if (options.listen.empty())
        throw std::invalid_argument("--listen is required");
    // Repeated addresses are bound only once.
    options.listen = halvio::tools::withoutRepeats(options.listen);
    return options;
}

} // namespace

int main(int argc, char** argv) {
    using namespace halvio::tools;
    // Blocked before parsing and before the listener exists; waitForStopSignal below returns the
    // number of the signal that arrived.
    blockStopSignals();
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception& error) {
        return usageError("workstation-listener", error.what(), kUsage);
    }
    try {
        // Written before the listener binds, so the pid file exists even when start then throws
        // and the process exits with 1.
        if (!options.pidFile.empty())
            halvio::platform::replaceFileAtomically(options.pidFile, std::to_string(getpid()) + "\n");
        // The callback prints each line the listener hands it, flushed at once by std::endl.
        WorkstationListener listener(options.listen, options.record,
                                     [](const std::string& line) { std::cout << line << std::endl; });
        listener.start();
        for (const ListenAddress& address : listener.boundAddresses())
            std::cout << "workstation-listener: listening on " << toText(address) << std::endl;
        // Written only after every address listens and has been printed, one bound HOST:PORT per
        // line.
        if (!options.readyFile.empty())
            halvio::platform::replaceFileAtomically(options.readyFile,
                                                    addressLines(listener.boundAddresses()));
        // Blocks until SIGINT or SIGTERM; the listener is then stopped before the message, and the
        // process exits with 0.
        const int signalNumber = waitForStopSignal();
        listener.stop();
        std::cout << "workstation-listener: stopped by signal " << signalNumber << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "workstation-listener: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
