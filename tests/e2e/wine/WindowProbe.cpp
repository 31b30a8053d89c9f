// A test-only Windows program that acts on the updater's window under Wine, as someone at the
// workstation would: it finds the main window by its class and presses one of its buttons, or prints
// the texts of its controls.
//   window-probe press BUTTON_TEXT     exit 0 once pressed, 1 when the window or button is missing
//   window-probe texts                 one line per control: class, then text
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HWND mainWindow() {
    return FindWindowA("TFtpform", nullptr);
}

BOOL CALLBACK printControl(HWND control, LPARAM) {
    char className[64] = {};
    GetClassNameA(control, className, sizeof className);
    std::string text(static_cast<size_t>(GetWindowTextLengthA(control)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    std::printf("%s\t%s\t%s\n", className, IsWindowVisible(control) ? "shown" : "hidden", text.c_str());
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    const HWND window = mainWindow();
    if (!window) {
        std::fputs("window-probe: no updater window\n", stderr);
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "press") == 0) {
        const HWND button = FindWindowExA(window, nullptr, "Button", argv[2]);
        if (!button) {
            std::fprintf(stderr, "window-probe: no button \"%s\"\n", argv[2]);
            return 1;
        }
        // Posted, as a click is: the updater may be inside a long step and serve it from there.
        PostMessageA(button, BM_CLICK, 0, 0);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "texts") == 0) {
        std::string caption(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
        caption.resize(static_cast<size_t>(GetWindowTextA(window, caption.data(), static_cast<int>(caption.size()))));
        std::printf("TFtpform\tshown\t%s\n", caption.c_str());
        EnumChildWindows(window, printControl, 0);
        return 0;
    }
    std::fputs("usage: window-probe press TEXT | texts\n", stderr);
    return 2;
}
