#include "FirebirdClientLoader.h"

#include <dlfcn.h>

#include <array>

namespace halvio::platform {

LoadedClientLibrary loadClientLibrary() {
    // The versioned name is the run-time package's (libfbclient2); the plain one only comes with the
    // development package, and is tried for a client installed by hand under that name alone.
    static constexpr std::array kNames{"libfbclient.so.2", "libfbclient.so"};
    LoadedClientLibrary loaded;
    for (const char* name : kNames) {
        // RTLD_NOW: a library that lacks a symbol of its own fails here rather than in the middle of a
        // call. RTLD_LOCAL: its symbols stay out of the lookup of every other library.
        if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
            loaded.handle = handle;
            loaded.reasons.clear();
            return loaded;
        }
        const char* reason = dlerror();
        loaded.reasons += (loaded.reasons.empty() ? "" : "; ") + std::string(name) + ": " +
                          (reason ? reason : "not loaded");
    }
    return loaded;
}

ClientEntryPoint clientEntryPoint(void* library, const char* name) {
    // POSIX lets a data pointer from dlsym become a function pointer.
    return reinterpret_cast<ClientEntryPoint>(dlsym(library, name));
}

} // namespace halvio::platform
