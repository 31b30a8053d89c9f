#include "CallStack.h"

#include <execinfo.h>

#include <cstdlib>

namespace halvio::platform {

namespace {
// Deep enough to reach from where an error is made down to main through Qt's event dispatch.
constexpr int kMaxFrames = 48;
} // namespace

CallStack CallStack::here() noexcept {
    CallStack stack;
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    try {
        stack.m_frames = std::make_shared<const std::vector<void*>>(frames, frames + (count > 0 ? count : 0));
    } catch (...) {
        // No memory for it: the report says so by an empty stack.
    }
    return stack;
}

std::string CallStack::text() const {
    if (empty())
        return {};
    const std::vector<void*>& frames = *m_frames;
    char** symbols = backtrace_symbols(frames.data(), static_cast<int>(frames.size()));
    std::string text;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        text += "  ";
        text += symbols != nullptr ? symbols[i] : "?";
        text += "\n";
    }
    std::free(symbols);
    return text;
}

} // namespace halvio::platform
