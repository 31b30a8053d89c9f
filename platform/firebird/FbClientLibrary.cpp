#include "FbClientLibrary.h"

#include "DatabaseClientMissing.h"
#include "FirebirdClientLoader.h"

#include <string>

namespace halvio::platform {

namespace {

FbClientLibrary loadFbClientLibrary() {
    const LoadedClientLibrary loaded = loadClientLibrary();
    if (!loaded.handle)
        throw DatabaseClientMissing(loaded.reasons);
    FbClientLibrary library;
    std::string missing;
#define HALVIO_FB_RESOLVE(name)                                                                              \
    if (const ClientEntryPoint address = clientEntryPoint(loaded.handle, #name))                             \
        library.name = reinterpret_cast<decltype(library.name)>(address);                                    \
    else                                                                                                     \
        missing += (missing.empty() ? "" : ", ") + std::string(#name);
    HALVIO_FB_ENTRY_POINTS(HALVIO_FB_RESOLVE)
#undef HALVIO_FB_RESOLVE
    if (!missing.empty())
        throw DatabaseClientMissing("entry points missing from the client library: " + missing);
    return library;
}

} // namespace

const FbClientLibrary& fbClient() {
    // A block-scope static is initialised once, by the first thread to get here while the others wait
    // for it; an initialisation that throws is attempted again by the next call.
    static const FbClientLibrary library = loadFbClientLibrary();
    return library;
}

} // namespace halvio::platform
