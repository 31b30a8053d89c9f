#pragma once
// The check a vendor runs on a catalog before publishing it (update-service --check).

#include "Catalog.h"

#include <string>
#include <vector>

namespace halvio::tools {

// Every fault the service would meet: for each client file, and for clients/default.txt or the
// built-in entry that stands for the common list, the reply is built and checked as at a request
// (unreadable lines, dates, a package offered twice, the updater's refusals, a signed reply larger
// than the updater accepts), and every listed package must have its file. Every file under packages/
// must be offered by some line and open as the updater opens a package (PackageFileFacts). Each
// fault once, in the order met. Throws CatalogError when a file cannot be read.
std::vector<CatalogFault> checkCatalog(const Catalog& catalog);

// What is no fault but changes what clinics get, one sentence each: today, that a client code
// without an entry of its own is refused because there is no clients/default.txt.
std::vector<std::string> catalogNotices(const Catalog& catalog);

} // namespace halvio::tools
