/*
 * Linux side of endProcessNow: std::_Exit with the given code.
 */
#include "ProcessEnd.h"

#include <cstdlib>

namespace halvio::platform {

void endProcessNow(int exitCode) {
    std::_Exit(exitCode);
}

} // namespace halvio::platform
