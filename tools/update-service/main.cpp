// update-service: the reference update service as a process. Stops on SIGINT or SIGTERM with exit 0.
// With --check it only checks a catalog and ends.
#include "Catalog.h"
#include "CatalogCheck.h"
#include "Files.h"
#include "OptionParser.h"
#include "ServiceLimits.h"
#include "SigningKey.h"
#include "ToolProcess.h"
#include "UpdateService.h"
#include "VendorConsole.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Ends on the heading of the limits: usage appends one indented line per limit after it.
const char* const kUsage =
    "usage: update-service [--catalog DIR] [--reports DIR] [--listen HOST:PORT]... [--ready-file PATH]\n"
    "                      [--pid-file PATH] [--signing-key FILE]\n"
    "                      [--console HOST:PORT [--console-password-file FILE]] [--limit NAME=VALUE]...\n"
    "       update-service --check DIR\n"
    "       update-service keygen --private FILE\n"
    "       update-service public-key --private FILE\n"
    "  --catalog DIR      catalog folder (default: catalog)\n"
    "  --reports DIR      where received client reports are stored (default: reports)\n"
    "  --listen HOST:PORT address to listen on, repeatable; port 0 takes a free port\n"
    "                     (default: the four service hosts of the build, localhost being 127.0.0.1)\n"
    "  --ready-file PATH  written once every address listens: one HOST:PORT line each\n"
    "  --pid-file PATH    written at start with the process id\n"
    "  --signing-key FILE the vendor's private key: replies to updaters that send a nonce are signed\n"
    "  --console HOST:PORT serve the vendor's console there (web pages over the received reports)\n"
    "  --console-password-file FILE  one line user:password asked by the console (basic\n"
    "                     authentication); required for an address other than loopback\n"
    "  --limit NAME=VALUE change one of the limits below (a whole number above 0), repeatable\n"
    "  --check DIR        check the catalog folder as the service reads it, print one line per fault\n"
    "                     (FILE:LINE: REASON) and end: exit code 0 when it has none, 1 otherwise\n"
    "                     (package files are opened as the updater opens them)\n"
    "  keygen             makes a key pair: the private key goes to FILE (never over an existing\n"
    "                     file, readable by its owner only), the public key is printed in base64,\n"
    "                     the value of HALVIO_VENDOR_PUBLIC_KEY\n"
    "  public-key         prints the public key of the private key in FILE\n"
    "limits and their defaults (see README.md):\n";

// The usage, ending with every limit and its default.
std::string usage() {
    std::string text = kUsage;
    // limitsText with empty overrides gives every limit with its default, one per line.
    const std::string limits = halvio::tools::limitsText({});
    // Each pass takes one line up to its newline and indents it by two spaces. With the text
    // "a\nb\n", the first pass adds "  a\n" and sets start to 2, the second adds "  b\n" and sets
    // start to 4, which equals the size and ends the loop.
    for (size_t start = 0; start < limits.size();) {
        const size_t end = limits.find('\n', start);
        text += "  " + limits.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return text;
}

// What the command line asked for. config goes to the service as it is, each string stays empty
// when its option is absent, and every later step tests emptiness to know whether the option was
// given.
struct Options {
    halvio::tools::UpdateServiceConfig config;
    std::string readyFile;
    std::string pidFile;
    std::string check;
    std::string signingKey;
    std::string console;
    std::string consolePasswordFile;
};

Options parseOptions(int argc, char** argv) {
    using halvio::tools::parseListenAddress;
    Options options;
    // Defaults relative to the working directory, replaced when --catalog or --reports is given.
    options.config.catalog = "catalog";
    options.config.reports = "reports";
    // --listen and --limit go through callbacks so that each occurrence adds its value. A bad
    // address or limit throws from parse, and main turns that into a usage error.
    halvio::tools::OptionParser(usage())
        .value("--catalog", [&](const std::string& value) { options.config.catalog = value; })
        .value("--reports", [&](const std::string& value) { options.config.reports = value; })
        .value("--listen",
               [&](const std::string& value) { options.config.listen.push_back(parseListenAddress(value)); })
        .value("--ready-file", options.readyFile)
        .value("--pid-file", options.pidFile)
        .value("--check", options.check)
        .value("--signing-key", options.signingKey)
        .value("--console", options.console)
        .value("--console-password-file", options.consolePasswordFile)
        .value("--limit",
               [&](const std::string& value) { halvio::tools::setLimit(options.config.limits, value); })
        .parse(argc, argv);
    // Drops repeated addresses, so the same HOST:PORT given twice is bound only once.
    options.config.listen = halvio::tools::withoutRepeats(options.config.listen);
    return options;
}

// Prints every fault, prefixed when they come with a running service's start.
size_t printCatalogFaults(const std::filesystem::path& catalog, const char* prefix) {
    // A CatalogError thrown while the catalog is read goes to the caller: announce catches it, and
    // checkOnly takes any std::exception.
    const auto faults = halvio::tools::checkCatalog(halvio::tools::Catalog(catalog));
    for (const auto& fault : faults)
        std::cout << prefix << faultLine(fault) << "\n";
    // Flushed once after all lines, because the lines end in "\n" rather than std::endl and the
    // summary that follows goes to std::cerr.
    std::cout << std::flush;
    return faults.size();
}

int checkOnly(const std::filesystem::path& catalog) {
    try {
        // Checked first, so a missing folder gives one message and exit 1 rather than a list of
        // faults.
        if (!std::filesystem::is_directory(catalog))
            throw std::runtime_error("no catalog folder at " + catalog.string());
        const size_t faults = printCatalogFaults(catalog, "");
        // Notices go to standard error, so standard output holds only the FILE:LINE: REASON lines.
        for (const std::string& notice : halvio::tools::catalogNotices(halvio::tools::Catalog(catalog)))
            std::cerr << "update-service: note: " << notice << "\n";
        std::cerr << "update-service: " << catalog.string() << ": "
                  << (faults == 0 ? std::string("no fault") : std::to_string(faults) + " fault(s)")
                  << std::endl;
        // Exit 0 with no fault and 1 with any; an error thrown above also gives 1.
        return faults == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "update-service: " << error.what() << std::endl;
        return 1;
    }
}

// "keygen --private FILE" and "public-key --private FILE"; the public key goes alone to standard
// output so that a script can take it as it is.
int keyCommand(int argc, char** argv) {
    // main calls this only when argv[1] is keygen or public-key, so argv[1] exists. argc is tested
    // before argv[2] and argv[3] are read.
    const std::string command = argv[1];
    if (argc != 4 || std::string(argv[2]) != "--private") {
        std::cerr << "update-service: usage: update-service " << command << " --private FILE\n";
        // Exit 2 for a wrong command line, against 1 for a failure while making or reading the
        // key.
        return 2;
    }
    try {
        if (command == "keygen") {
            // createSigningKey writes the private key and returns the public key text, which is
            // printed alone on standard output; the guidance goes to standard error.
            std::cout << halvio::tools::createSigningKey(argv[3]) << std::endl;
            std::cerr << "update-service: private key written to " << argv[3]
                      << " (readable by its owner only); build the updater with"
                         " -DHALVIO_VENDOR_PUBLIC_KEY=<the line above>"
                      << std::endl;
        } else {
            std::cout << halvio::tools::publicKeyText(halvio::tools::loadSigningKey(argv[3])) << std::endl;
        }
    } catch (const std::exception& error) {
        std::cerr << "update-service: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

// What the service's operator reads once it listens: its addresses, the console's, the folders, and
// what in the catalog or the keys deserves a look.
void announce(const Options& options, const halvio::tools::UpdateService& service,
              const halvio::tools::console::VendorConsole* vendorConsole) {
    using namespace halvio::tools;
    // Called after both servers started, so these are the bound addresses, with any port 0
    // resolved.
    for (const ListenAddress& address : service.boundAddresses())
        std::cout << "update-service: listening on " << toText(address) << std::endl;
    if (vendorConsole)
        std::cout << "update-service: console on " << vendorConsole->address() << std::endl;
    std::cout << "update-service: catalog " << options.config.catalog.string() << ", reports "
              << options.config.reports.string() << std::endl;
    // Unlike --check, the notices go to standard output here, among the other start lines.
    for (const std::string& notice : catalogNotices(Catalog(options.config.catalog)))
        std::cout << "update-service: " << notice << std::endl;
    // The faults as of the start; each request is checked again, as the catalog may change.
    try {
        // Only CatalogError is caught, so the service keeps running with a catalog that does not
        // load. Any other exception goes on to main and ends the process with exit 1.
        printCatalogFaults(options.config.catalog, "update-service: catalog fault: ");
    } catch (const halvio::tools::CatalogError& error) {
        std::cout << "update-service: catalog fault: " << error.what() << std::endl;
    }
    if (options.config.signingKey)
        std::cout << "update-service: signing replies with the key of public key "
                  << publicKeyText(*options.config.signingKey) << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    using namespace halvio::tools;
    // The key commands are handled before anything else, so the option parser never sees them and
    // no signal is blocked for them.
    if (argc >= 2 && (std::string(argv[1]) == "keygen" || std::string(argv[1]) == "public-key"))
        return keyCommand(argc, argv);
    // Blocked before any server starts; waitForStopSignal below returns the number of the signal
    // that arrived.
    blockStopSignals();
    raiseOpenFileLimit();
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception& error) {
        // usageError's result is the exit code.
        return usageError("update-service", error.what(), usage());
    }
    // --check ends here, before the console options are looked at and before any file is written.
    if (!options.check.empty())
        return checkOnly(options.check);
    std::optional<console::ConsoleSettings> consoleSettings;
    try {
        // A password file given without --console is refused with exit 2, and so is any address or
        // password file that consoleSettings rejects.
        if (!options.consolePasswordFile.empty() && options.console.empty())
            throw std::invalid_argument("--console-password-file goes with --console");
        if (!options.console.empty())
            consoleSettings = console::consoleSettings(options.console, options.consolePasswordFile);
    } catch (const std::exception& error) {
        std::cerr << "update-service: " << error.what() << std::endl;
        return 2;
    }
    // The same sink serves the service and, passed on below, the console.
    options.config.log = [](const std::string& line) { std::cout << line << std::endl; };
    try {
        if (!options.signingKey.empty())
            options.config.signingKey = loadSigningKey(options.signingKey);
        if (!options.pidFile.empty())
            halvio::platform::replaceFileAtomically(options.pidFile, std::to_string(getpid()) + "\n");
        // Made before the service, whose reports it indexes as they are stored, and ended after it.
        std::unique_ptr<console::VendorConsole> vendorConsole;
        // The console sets reportStored and outcomeStored on options.config, so it must exist
        // before the service is built from that config.
        if (consoleSettings)
            vendorConsole = std::make_unique<console::VendorConsole>(*consoleSettings, options.config,
                                                                     options.config.log);
        // Declared after vendorConsole, so it is destroyed first at the end of the block.
        UpdateService service(options.config);
        service.start();
        if (vendorConsole)
            vendorConsole->start();
        announce(options, service, vendorConsole.get());
        // The ready file lists only the service's addresses, not the console's. It is written
        // after both servers started, so a reader waiting for it finds both listening.
        if (!options.readyFile.empty())
            halvio::platform::replaceFileAtomically(options.readyFile,
                                                    addressLines(service.boundAddresses()));
        // Blocks until SIGINT or SIGTERM. The service is then stopped before the message, and both
        // objects are destroyed at the end of the block.
        const int signalNumber = waitForStopSignal();
        service.stop();
        std::cout << "update-service: stopped by signal " << signalNumber << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "update-service: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
