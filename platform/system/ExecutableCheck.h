#pragma once
// Whether bytes are a program that this workstation can start: an executable image of the system
// and processor the updater itself was built for (ELF of the build's machine on Linux, PE with the
// build's machine type on Windows), whole as far as its headers tell. What the check reads is only
// headers: a program passes it without being run.

#include <optional>
#include <string>
#include <string_view>

namespace halvio::platform {

// The reason (French, Windows-1252) why `bytes` are no program of this build's system and
// processor, or nothing when they are one: the file's signature, its class and byte order, its
// machine, that it is an executable (not an object file or, on Windows, a library), and that the
// tables its headers point to lie within the bytes (a file cut short fails here).
std::optional<std::string> executableFault(std::string_view bytes);

} // namespace halvio::platform
