#include "CallStack.h"

#include <cstdint>
#include <cstdio>

#include <windows.h>

namespace halvio::platform {

namespace {
// Deep enough to reach from where an error is made down to the program's entry through the
// message loop.
constexpr USHORT kMaxFrames = 48;

// "maj_kliso.exe+0x1a2b3" for an address inside a loaded module: with the build's map file or a
// debugger, the offset names the function. The bare address when no module holds it.
std::string frameText(void* address) {
    char line[MAX_PATH + 32];
    HMODULE module = nullptr;
    char path[MAX_PATH] = {};
    if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             static_cast<LPCSTR>(address), &module) &&
        ::GetModuleFileNameA(module, path, sizeof path) > 0) {
        const char* name = path;
        for (const char* c = path; *c != '\0'; ++c) {
            if (*c == '\\' || *c == '/')
                name = c + 1;
        }
        const auto offset =
            reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
        std::snprintf(line, sizeof line, "%s+0x%llx", name, static_cast<unsigned long long>(offset));
    } else {
        std::snprintf(line, sizeof line, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    }
    return line;
}
} // namespace

CallStack CallStack::here() noexcept {
    CallStack stack;
    void* frames[kMaxFrames] = {};
    const USHORT count = ::CaptureStackBackTrace(0, kMaxFrames, frames, nullptr);
    try {
        stack.m_frames = std::make_shared<const std::vector<void*>>(frames, frames + count);
    } catch (...) {
        // No memory for it: the report says so by an empty stack.
    }
    return stack;
}

std::string CallStack::text() const {
    if (empty())
        return {};
    std::string text;
    for (void* frame : *m_frames) {
        text += "  ";
        try {
            text += frameText(frame);
        } catch (...) {
            text += "?";
        }
        text += "\n";
    }
    return text;
}

} // namespace halvio::platform
