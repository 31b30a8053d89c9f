#include "CallStack.h"

namespace halvio::platform {

std::string callStack() {
    return CallStack::here().text();
}

} // namespace halvio::platform
