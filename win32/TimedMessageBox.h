#pragma once
// The system's message box that closes by itself: clinics often run the updater with nobody at the
// keyboard, so a box that waits for a click would hold the run for ever. Texts are Windows-1252.

#include <windows.h>

#include <chrono>
#include <string>

namespace halvio::win32 {

// Shows MessageBoxA(owner, text, title, style) and ends it as if its OK button were pressed after
// `timeout`; returns the box's result. Line breaks may be CR, LF or CR LF.
int timedMessageBox(HWND owner, const std::string& text, const std::string& title, UINT style,
                    std::chrono::milliseconds timeout);

// A lone CR or LF as the CR LF that Windows' text controls break lines at.
std::string withCrLf(const std::string& text);

} // namespace halvio::win32
