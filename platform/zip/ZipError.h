#pragma once
// Failure of the ZIP layer: the message names the archive and gives libzip's reason.

#include "TracedError.h"

#include <stdexcept>

namespace halvio::platform {

class ZipError : public TracedError {
public:
    using TracedError::TracedError;
};

} // namespace halvio::platform
