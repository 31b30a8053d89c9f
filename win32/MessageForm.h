#pragma once
// messageform on the Win32 window: the system's own modal notice, from a dialog resource. A mode
// number chooses its title, colour, beep, buttons, focus and time-out (messageFormLook, shared with
// the Qt window); the dialog hands back the code of the button that ended it.

#include <windows.h>

#include <string_view>

namespace halvio::win32 {

// How long a dialog whose mode holds a minus sign stays up before it closes by itself.
inline constexpr UINT kMessageFormTimeoutMs = 30000;

// Shows the text (Windows-1252) in the message dialog, modally over owner, and returns its result
// code. While the dialog is up (a second call from its own message loop), returns 0 at once.
int ShowMessageForm(HWND owner, std::string_view textCp1252, int mode);

} // namespace halvio::win32
