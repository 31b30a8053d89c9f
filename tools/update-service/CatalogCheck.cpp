/*
 * Walks a whole catalog as the service would answer it. Every client file, plus the built-in entry
 * when there is no clients/default.txt, becomes a reply built by buildClientReply against the
 * common list. The faults of all these replies are merged without repeats. Package files are then
 * checked from the other side: whether any entry offers them, and whether they open as a package.
 */
#include "CatalogCheck.h"

#include "ClientReply.h"
#include "PackageFileFacts.h"
#include "ReplySigning.h"

#include <algorithm>
#include <set>

namespace halvio::tools {

namespace {

constexpr const char* kDefaultClientFile = "clients/default.txt";

} // namespace

std::vector<CatalogFault> checkCatalog(const Catalog& catalog) {
    std::vector<ClientEntry> entries;
    const std::vector<std::string> files = catalog.clientFiles();
    for (const std::string& file : files)
        entries.push_back(catalog.clientFile(file));
    // Without a default entry, the common list is still checked on its own.
    if (std::find(files.begin(), files.end(), kDefaultClientFile) == files.end())
        entries.push_back(builtInClientEntry());

    const PackageList common = catalog.packageList();
    std::vector<CatalogFault> faults;
    // Equal faults from several entries, such as one bad line of packages.txt that every reply
    // repeats, are kept once, in the order first met.
    auto add = [&faults](const CatalogFault& fault) {
        if (std::find(faults.begin(), faults.end(), fault) == faults.end())
            faults.push_back(fault);
    };
    std::set<std::string> offeredFiles;
    for (const ClientEntry& entry : entries) {
        const ClientReply reply = buildClientReply(catalog, entry, common);
        for (const CatalogFault& fault : reply.faults)
            add(fault);
        for (const MissingPackageFile& missing : reply.missingFiles)
            add(missing.fault);
        // A size fault has no line of its own. The built-in entry's fault is given to
        // packages.txt, the only file it takes packages from.
        if (const auto fault = signedReplySizeFault(reply.offered))
            add({entry.file.empty() ? "packages.txt" : entry.file, 0, *fault});
        // Every name an entry offers counts, even in a reply with faults, so a file is called
        // unoffered only when no entry lists it.
        for (const OfferedPackage& package : reply.offered)
            offeredFiles.insert(Catalog::packageFileName(package.name));
    }
    for (const std::string& file : catalog.packageFileNames()) {
        if (!offeredFiles.contains(file))
            add({"packages/" + file, 0,
                 "no line of packages.txt or of a client entry offers it: publish its line, or delete the "
                 "file"});
        // The archive check runs on every package file, whether it is offered or not.
        if (const auto fault = catalog.packageFacts().archiveFault(catalog.root() / "packages" / file))
            add({"packages/" + file, 0, *fault});
    }
    return faults;
}

std::vector<std::string> catalogNotices(const Catalog& catalog) {
    const std::vector<std::string> files = catalog.clientFiles();
    if (std::find(files.begin(), files.end(), kDefaultClientFile) != files.end())
        return {};
    return {"no clients/default.txt: a client code without clients/<CODE>.txt of its own is refused "
            "(403, nothing applied in the clinic)"};
}

} // namespace halvio::tools
