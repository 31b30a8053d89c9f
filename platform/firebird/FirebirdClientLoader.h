#pragma once
// Finding the database client library at run time, the part that differs per system
// (FirebirdClientLoaderLinux.cpp: dlopen and dlsym; FirebirdClientLoaderWindows.cpp: LoadLibraryA and
// GetProcAddress). The program does not depend on the library to start: it is looked up by name,
// where the system looks up libraries, at the first database operation (FbClientLibrary.h).

#include <string>

namespace halvio::platform {

// An entry point's address as the system gives it; the caller casts it to the entry point's type.
using ClientEntryPoint = void (*)();

// The loaded library. It stays loaded for the program's life and is never unloaded: the client
// library starts threads of its own and cleans up at the program's exit by itself, and a library
// unloaded under them takes the process down.
struct LoadedClientLibrary {
    void* handle = nullptr; // null when no name loaded
    std::string reasons;    // when none loaded: what the system said for each name tried, on one line
};

// Loads the first of this system's client library names that the system finds and can load:
// Windows "gds32.dll" then "fbclient.dll" (the program's folder first, then the system's path);
// Linux "libfbclient.so.2" then "libfbclient.so" (the dynamic loader's search path).
LoadedClientLibrary loadClientLibrary();

// The library's entry point of that name; null when it has none.
ClientEntryPoint clientEntryPoint(void* library, const char* name);

} // namespace halvio::platform
