/*
 * Runs the message dialog from a dialog resource. ShowMessageForm builds a Showing with the text,
 * the look the mode gives and the fonts, then passes it through DialogBoxParamA. The dialog
 * procedure keeps it in DWLP_USER. WM_INITDIALOG places the controls, sets fonts and text, and
 * applies the look. Buttons, Escape, Enter and the timer all finish through end. A file-level flag
 * refuses a second showing while one is up.
 */
#include "MessageForm.h"

#include "GdiObject.h"
#include "MessageFormIds.h"
#include "MessageFormMode.h"
#include "TimedMessageBox.h"
#include "WindowTexts.h"

#include <string>

namespace halvio::win32 {

namespace {
constexpr int kClientWidth = 518;
constexpr int kClientHeight = 148;
constexpr int kButtonTop = 102;
constexpr int kButtonHeight = 40;
// The id of the only timer this dialog sets; WM_TIMER compares against it.
constexpr UINT_PTR kTimeoutTimer = 1;

struct ButtonPlace {
    int id;
    int left;
    int width;
    MessageButton button;
};
// Lists each button's control id, its place and the MessageButton it reports, for layout, fonts
// and command handling.
constexpr ButtonPlace kButtons[] = {{IDC_OUI, 6, 95, MessageButton::Oui},
                                    {IDC_NON, 109, 95, MessageButton::Non},
                                    {IDC_OK, 291, 97, MessageButton::Ok},
                                    {IDC_ABANDON, 398, 110, MessageButton::Abandon}};

// Unknown buttons fall back to the OK control.
int idOf(MessageButton button) {
    for (const ButtonPlace& place : kButtons)
        if (place.button == button)
            return place.id;
    return IDC_OK;
}

// What one showing of the dialog needs: given to the dialog procedure at its creation.
struct Showing {
    std::string text;
    int mode;
    MessageFormLook look;
    // Created in applyLook once the colour is known, and freed when the Showing goes out of scope
    // after the dialog ends.
    Brush memoBrush;
    COLORREF memoColour = RGB(255, 255, 255);
    Font memoFont;
    Font buttonFont;
};

// Set only for the length of DialogBoxParamA.
bool t_shown = false; // the dialog is up: a second call returns 0 at once

void place(HWND dialog) {
    RECT frame{0, 0, kClientWidth, kClientHeight};
    // Turns the wanted client size into the outer window size for the dialog's own styles.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_EXSTYLE)));
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Centres the window in the work area and keeps it above other windows.
    SetWindowPos(dialog, HWND_TOPMOST, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height, 0);
    // The memo is placed 8 pixels lower and 8 pixels shorter than the area it sits in.
    MoveWindow(GetDlgItem(dialog, IDC_MEMO1), 2, 2 + 8, 514, 94 - 8, FALSE);
    for (const ButtonPlace& button : kButtons)
        MoveWindow(GetDlgItem(dialog, button.id), button.left, kButtonTop, button.width, kButtonHeight, FALSE);
}

void end(HWND dialog, MessageButton button) {
    // The timer is stopped first, so no WM_TIMER arrives for a dialog that is ending.
    KillTimer(dialog, kTimeoutTimer);
    EndDialog(dialog, messageResultOf(button));
}

// FormShow: the look that the mode asks for.
void applyLook(HWND dialog, Showing& showing) {
    const MessageFormLook& look = showing.look;
    SetDlgItemTextA(dialog, IDC_OUI, windowtext::yes().c_str());
    SetDlgItemTextA(dialog, IDC_NON, windowtext::no().c_str());
    for (int i = 0; i < look.beeps; ++i)
        MessageBeep(MB_OK);
    if (look.colour) {
        const Rgb rgb = rgbOf(*look.colour);
        showing.memoColour = RGB(rgb.red, rgb.green, rgb.blue);
    }
    // The brush is made after any colour from the mode has been applied; otherwise it keeps the
    // default white.
    showing.memoBrush = solidBrush(showing.memoColour);
    // A mode with no title clears the title text.
    SetWindowTextA(dialog, look.title.value_or("").c_str());
    const std::pair<int, bool> shown[] = {
        {IDC_OK, look.showOk}, {IDC_OUI, look.showOui}, {IDC_NON, look.showNon}, {IDC_ABANDON, look.showAbandon}};
    for (const auto& [id, show] : shown) {
        ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE);
        // Hidden buttons are also disabled, so the check in WM_COMMAND refuses them.
        EnableWindow(GetDlgItem(dialog, id), show);
    }
    if (look.closesByItself)
        SetTimer(dialog, kTimeoutTimer, kMessageFormTimeoutMs, nullptr);
    // When the mode names no focus, the focus goes to abandon.
    SetFocus(GetDlgItem(dialog, look.focus ? idOf(*look.focus) : IDC_ABANDON));
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG stores the pointer; messages before that are checked against it.
    auto* showing = reinterpret_cast<Showing*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        showing = reinterpret_cast<Showing*>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        place(dialog);
        SendDlgItemMessageA(dialog, IDC_MEMO1, WM_SETFONT, reinterpret_cast<WPARAM>(showing->memoFont.get()), FALSE);
        for (const ButtonPlace& button : kButtons)
            SendDlgItemMessageA(dialog, button.id, WM_SETFONT, reinterpret_cast<WPARAM>(showing->buttonFont.get()),
                                FALSE);
        SetDlgItemTextA(dialog, IDC_MEMO1, withCrLf(showing->text).c_str());
        applyLook(dialog, *showing);
        // Returning FALSE keeps the system from moving the focus that applyLook chose.
        return FALSE; // the focus was set by applyLook
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        if (showing && reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, IDC_MEMO1)) {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkColor(dc, showing->memoColour);
            // The returned brush paints the memo's background, and SetBkColor matches the text
            // cells to it.
            return reinterpret_cast<INT_PTR>(showing->memoBrush.get());
        }
        return FALSE;
    case WM_TIMER:
        if (wParam == kTimeoutTimer)
            end(dialog, MessageButton::Ok);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Escape always means "abandon"; a button's letter (O, N) comes as that button's command.
        if (id == IDCANCEL) {
            end(dialog, MessageButton::Abandon);
            return TRUE;
        }
        // A button's own command counts only while that button is visible and enabled.
        for (const ButtonPlace& button : kButtons)
            if (id == button.id && IsWindowVisible(GetDlgItem(dialog, id)) &&
                IsWindowEnabled(GetDlgItem(dialog, id))) {
                end(dialog, button.button);
                return TRUE;
            }
        // IDOK reaches here when no visible button claimed it. The focused button decides, and if
        // none has the focus nothing happens.
        if (id == IDOK) { // Enter presses whichever button has the focus
            const HWND focused = GetFocus();
            for (const ButtonPlace& button : kButtons)
                if (focused == GetDlgItem(dialog, button.id)) {
                    end(dialog, button.button);
                    return TRUE;
                }
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}
} // namespace

int ShowMessageForm(HWND owner, std::string_view textCp1252, int mode) {
    if (t_shown)
        return 0;
    // The CR LF prefix leaves an empty first line, as in the Qt dialog.
    Showing showing{"\r\n" + std::string(textCp1252), mode, messageFormLook(mode), nullptr,
                    RGB(255, 255, 255), pixelFont("Arial", 16, true), pixelFont("Arial", 11, true)};
    t_shown = true;
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MESSAGEFORM), owner,
                                           dialogProc, reinterpret_cast<LPARAM>(&showing));
    t_shown = false;
    // DialogBoxParamA returns -1 when it fails; that is reported as 0.
    return result < 0 ? 0 : static_cast<int>(result);
}

} // namespace halvio::win32
