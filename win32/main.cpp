// Program start on Windows: the common controls, the main window (closing it ends the program),
// then the message loop.
#include "EndRequest.h"
#include "ProgramPath.h"
#include "ftp.h"

#include <windows.h>

#include <commctrl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    halvio::platform::watchEndRequests();
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    halvio::TFtpform Ftpform(halvio::platform::programPath());
    Ftpform.show();
    MSG message;
    while (!Ftpform.finished() && GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
