#include "TimedMessageBox.h"

namespace halvio::win32 {

namespace {
// The box of this thread that the hook saw appear, and how long it may stay. One box at a time per
// thread: a box shown from a box's own message loop replaces the first as the one to time.
thread_local HWND t_box = nullptr;
thread_local UINT t_timeoutMs = 0;
thread_local HHOOK t_hook = nullptr;
constexpr UINT_PTR kCloseTimer = 0x4D42; // any id: the timer belongs to the box

void CALLBACK closeBox(HWND box, UINT, UINT_PTR timer, DWORD) {
    KillTimer(box, timer);
    // What the OK button would send: the box returns IDOK.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

LRESULT CALLBACK watchForBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && !t_box) {
        t_box = reinterpret_cast<HWND>(wParam);
        SetTimer(t_box, kCloseTimer, t_timeoutMs, closeBox);
    }
    return CallNextHookEx(t_hook, code, wParam, lParam);
}

class BoxWatch {
public:
    explicit BoxWatch(std::chrono::milliseconds timeout) {
        t_box = nullptr;
        t_timeoutMs = static_cast<UINT>(timeout.count());
        t_hook = SetWindowsHookExA(WH_CBT, watchForBox, nullptr, GetCurrentThreadId());
    }
    ~BoxWatch() {
        if (t_hook)
            UnhookWindowsHookEx(t_hook);
        t_hook = nullptr;
        t_box = nullptr;
    }
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;
};
} // namespace

std::string withCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

int timedMessageBox(HWND owner, const std::string& text, const std::string& title, UINT style,
                    std::chrono::milliseconds timeout) {
    const BoxWatch watch(timeout);
    return MessageBoxA(owner, withCrLf(text).c_str(), title.c_str(), style);
}

} // namespace halvio::win32
