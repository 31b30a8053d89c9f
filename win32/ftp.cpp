/*
 * Builds the updater's main window and serves it. TFtpform creates the window and all its
 * controls, passes clicks, timers and session messages to handlers that call into run, and
 * provides the calls the run makes back: log, gauges, panels, check boxes, captions, timers and
 * timed message boxes. The form pointer travels in the creation parameters to GWLP_USERDATA, where
 * windowProc finds it. Long steps call processMessages, which serves the queue and throws
 * RunAbandoned once an abandon is requested. closeWindow and WM_DESTROY set m_finished, which ends
 * dispatch and the serving loops.
 */
#include "ftp.h"

#include "DiagMigration.h"
#include "EndRequest.h"
#include "GaugePainting.h"
#include "MessageForm.h"
#include "TextLines.h"
#include "TimedMessageBox.h"
#include "TransferProgress.h"
#include "WindowTexts.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halvio {

namespace {
// windowProc serves this class; kPanelClass is served by panelProc.
constexpr const char* kWindowClass = "TFtpform";
constexpr const char* kPanelClass = "HalvioPanel";

// Control identifiers; the timers' identifiers are the names the run gives them.
enum : int {
    // The identifiers run upward from 1000. WM_DRAWITEM tells the gauges apart by kP1 and kP2, and
    // WM_COMMAND tells the buttons apart by kButton1 and kSpeedButton1.
    kMemo2 = 1000,
    kButton1,
    kSpeedButton1,
    kP1,
    kP2,
    kCheckBox3,
    kCheckBox1,
    kCheckBox2,
    kLabel8,
    kLabel11,
    kLabel3,
    kDbGrid2,
    kS1,
};
// The three timers live on the main window; WM_TIMER tells them apart by wParam.
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT_PTR kTimer3 = 3;
constexpr UINT_PTR kEndRequestTimer = 4;
// Posted once the window is first on screen: the show handler runs from the message loop.
constexpr UINT kFormShowMessage = WM_APP + 1;

constexpr COLORREF kMoneyGreen = RGB(192, 220, 192);
constexpr COLORREF kNoticeYellow = RGB(255, 255, 0);
constexpr COLORREF kEndGreen = RGB(0, 128, 0);

// Where the work area's controls stand, in the work area (the header's height is added).
constexpr int kWorkTop = TFtpform::kHeaderHeight;
// The package area starts below the header and the work area and stops above the status bar.
constexpr int kPackageTop = kWorkTop + TFtpform::kWorkAreaHeight;
constexpr int kPackageHeight = TFtpform::kClientHeight - kPackageTop - TFtpform::kStatusBarHeight;

// The Notice panel (Panel5) and the end panel (Panel1): plain children that paint their own face
// and pass their children's colour requests to the main window.
void registerClasses(HINSTANCE instance, WNDPROC mainProc, WNDPROC panelProc) {
    WNDCLASSEXA main{};
    main.cbSize = sizeof main;
    main.lpfnWndProc = mainProc;
    main.hInstance = instance;
    main.hCursor = LoadCursor(nullptr, IDC_ARROW);
    main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    main.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    main.lpszClassName = kWindowClass;
    RegisterClassExA(&main);
    // The panel class copies the main class's cursor and background brush and changes only its
    // procedure, icon and name.
    WNDCLASSEXA panel = main;
    panel.lpfnWndProc = panelProc;
    panel.hIcon = nullptr;
    panel.lpszClassName = kPanelClass;
    RegisterClassExA(&panel);
}

std::string windowText(HWND window) {
    // The buffer has room for the terminator and is then cut to the count actually copied; for
    // "Abc" the buffer is 4 bytes, the copy returns 3, and the string is "Abc".
    std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Lines separated by "\n" as one CR LF text, as a multi-line static or edit shows them.
std::string controlText(std::string_view text) {
    return win32::withCrLf(std::string(text));
}

// The program's picture: a blue disc with a white arrow pointing down, the update coming in.
void paintProgramIcon(HDC dc, int left, int top) {
    const win32::Brush blue = win32::solidBrush(RGB(40, 110, 190));
    const win32::GdiObject<HPEN> rim(CreatePen(PS_SOLID, 1, RGB(0, 60, 130)));
    const HGDIOBJ oldBrush = SelectObject(dc, blue.get());
    const HGDIOBJ oldPen = SelectObject(dc, rim.get());
    Ellipse(dc, left + 2, top + 2, left + 30, top + 30);
    // Seven points trace the arrow: a shaft 6 pixels wide from 7 to 16 pixels down, and a head
    // that narrows to its tip at 25.
    const POINT arrow[] = {{left + 13, top + 7},  {left + 19, top + 7},  {left + 19, top + 16},
                           {left + 24, top + 16}, {left + 16, top + 25}, {left + 8, top + 16},
                           {left + 13, top + 16}};
    // The arrow gets a white fill with no outline, drawn over the disc.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, arrow, static_cast<int>(std::size(arrow)));
    // The DC leaves with the brush and pen it came with, so the objects made above are no longer
    // selected in it.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}
} // namespace

// The fonts and brushes are made before the window because createControls hands the fonts to the
// controls and colourOf returns the brushes.
TFtpform::TFtpform(const std::string& programFile)
    : run(*this, programFile), m_arial11(win32::pixelFont("Arial", 11)),
      m_arial16(win32::pixelFont("Arial", 16)), m_arial16Bold(win32::pixelFont("Arial", 16, true)),
      m_tahoma16Bold(win32::pixelFont("Tahoma", 16, true)), m_white(win32::solidBrush(RGB(255, 255, 255))),
      m_yellow(win32::solidBrush(kNoticeYellow)), m_moneyGreen(win32::solidBrush(kMoneyGreen)) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    registerClasses(instance, windowProc, panelProc);
    // The client size is fixed, and AdjustWindowRectEx grows it to the outer size with caption and
    // border. The window is then centred in the work area: a 1920-pixel-wide work area and a
    // 660-pixel-wide window give left = 630.
    RECT outer{0, 0, kClientWidth, kClientHeight};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // this travels as the creation parameter; windowProc stores it when WM_NCCREATE arrives.
    m_window = CreateWindowExA(
        0, kWindowClass, windowtext::title().c_str(), style, work.left + (work.right - work.left - width) / 2,
        work.top + (work.bottom - work.top - height) / 2, width, height, nullptr, nullptr, instance, this);
    if (!m_window)
        throw std::runtime_error("the main window could not be created (error " +
                                 std::to_string(GetLastError()) + ")");
    createControls();

    // Crash details are shown after a blank line in a box that closes by itself after
    // dialogTimeout.
    crashReport.showDialog = [this](const std::string&, const std::string& details) {
        win32::timedMessageBox(m_window, crashReport.dialogText() + "\n\n" + details, "Vantorix - Erreur",
                               MB_OK | MB_ICONERROR, crashReport.dialogTimeout);
    };
    // FormCreate runs inside crashReport.guard, and only once the window and all its controls
    // exist.
    crashReport.guard(
        "FormCreate", [this] { FormCreate(); }, CrashReport::Outcome::RunGoesOn);
}

TFtpform::~TFtpform() {
    // The grid goes first, so it drops the table's listener while its list view's parent still
    // exists.
    m_grid.reset();
    if (m_window && IsWindow(m_window)) {
        // Once this slot is cleared, windowProc sends the destroy messages to DefWindowProcA, not
        // to this object being torn down, so WM_DESTROY posts no quit message here.
        SetWindowLongPtrA(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

// The id becomes the child's HMENU, which WM_COMMAND and WM_DRAWITEM report back.
HWND TFtpform::control(const char* className, const std::string& text, DWORD style, int x, int y, int width,
                       int height, int id, HWND parent, HFONT font) {
    const HWND made = CreateWindowExA(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width,
                                      height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                      GetModuleHandleA(nullptr), nullptr);
    SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return made;
}

HWND TFtpform::label(const std::string& text, int x, int y, HFONT font, HWND parent, int id) {
    // Sized to its text, as the Qt labels are.
    const HDC dc = GetDC(parent);
    const HGDIOBJ old = SelectObject(dc, font);
    RECT size{0, 0, 0, 0};
    const std::string shown = controlText(text);
    // DT_CALCRECT only measures the CR LF text in the given font. The label gets that height and
    // the width plus 4 pixels.
    DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &size, DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(parent, dc);
    return control(WC_STATICA, shown, SS_LEFT | SS_NOPREFIX, x, y, size.right + 4, size.bottom, id, parent,
                   font);
}

void TFtpform::createControls() {
    HFONT arial11 = m_arial11.get();
    // The header: painted by the window (white, framed, the program's picture); its two titles.
    m_headerLabels[0] = label(windowtext::vendor(), 41, 16, m_tahoma16Bold.get(), m_window);
    m_headerLabels[1] = label(windowtext::subtitle(), 0, 15, m_arial16.get(), m_window);
    RECT subtitle{};
    GetClientRect(m_headerLabels[1], &subtitle);
    // Right-aligns the subtitle at x = 595 by subtracting its measured width: a 200-pixel subtitle
    // starts at 395.
    MoveWindow(m_headerLabels[1], 595 - subtitle.right, 15, subtitle.right, subtitle.bottom, FALSE);

    // The work area.
    m_memo2 = control(WC_EDITA, "", WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_BORDER, 0,
                      kWorkTop, 357, kWorkAreaHeight, kMemo2, m_window, arial11);
    // The start button starts disabled; setStartEnabled turns it on.
    m_button1 = control(WC_BUTTONA, windowtext::start(), BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 369,
                        kWorkTop + 6, 139, 31, kButton1, m_window, arial11);
    m_speedButton1 = control(WC_BUTTONA, windowtext::abandon(), BS_PUSHBUTTON | WS_TABSTOP, 508, kWorkTop + 6,
                             113, 31, kSpeedButton1, m_window, arial11);
    label(windowtext::currentFile(), 368, kWorkTop + 41, arial11, m_window);
    // The owner-drawn statics are painted in WM_DRAWITEM by paintGauge from m_gauges.
    m_p1 = control(WC_STATICA, "", SS_OWNERDRAW, 368, kWorkTop + 56, 176, 19, kP1, m_window, arial11);
    label(windowtext::allFiles(), 416, kWorkTop + 78, arial11, m_window);
    m_p2 = control(WC_STATICA, "", SS_OWNERDRAW, 369, kWorkTop + 92, 176, 19, kP2, m_window, arial11);
    // Empty until the clinic database is open; later captions are dates: room for one.
    m_clientmaj =
        control(WC_STATICA, "", SS_LEFT | SS_NOPREFIX, 570, kWorkTop + 70, 70, 14, 0, m_window, arial11);
    m_checkBox3 = control(WC_BUTTONA, windowtext::noProxy(), BS_AUTOCHECKBOX | WS_TABSTOP, 370,
                          kWorkTop + 120, 260, 17, kCheckBox3, m_window, arial11);
    m_checkBox1 = control(WC_BUTTONA, windowtext::transferStructure(), BS_AUTOCHECKBOX | WS_TABSTOP, 370,
                          kWorkTop + 138, 270, 17, kCheckBox1, m_window, arial11);
    m_checkBox2 = control(WC_BUTTONA, windowtext::directConnection(), BS_AUTOCHECKBOX | WS_TABSTOP, 369,
                          kWorkTop + 154, 270, 17, kCheckBox2, m_window, arial11);
    SendMessageA(m_checkBox2, BM_SETCHECK, BST_CHECKED, 0);
    // TTF_SUBCLASS lets the tooltip see mouse moves over the check box itself, and TTF_IDISHWND
    // makes uId that check box's handle.
    const HWND tips = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0,
                                      0, 0, m_window, nullptr, GetModuleHandleA(nullptr), nullptr);
    std::string hint = windowtext::directConnectionHint();
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_window;
    tool.uId = reinterpret_cast<UINT_PTR>(m_checkBox2);
    tool.lpszText = hint.data();
    SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));

    // The notice of the long migration (Panel5), hidden until it runs.
    m_panel5 = control(kPanelClass, "", WS_CLIPSIBLINGS, 24, kWorkTop + 16, 283, 133, 0, m_window, arial11);
    m_label8 = label(windowtext::noticeTitle(), 27, 9, m_arial16.get(), m_panel5, kLabel8);
    label(windowtext::noticeText(), 12, 36, m_arial16.get(), m_panel5);
    m_label11 = control(WC_STATICA, "0%", SS_LEFT, 228, 109, 50, 19, kLabel11, m_panel5, m_arial16.get());
    ShowWindow(m_panel5, SW_HIDE);

    // The package area: the grid, and the end panel that covers it exactly when shown.
    const RECT gridPlace{0, kPackageTop, kClientWidth, kPackageTop + kPackageHeight};
    // The grid takes model.tmem's change listener and refreshes itself on every change.
    m_grid = std::make_unique<win32::PackageGrid>(m_window, kDbGrid2, gridPlace, model.tmem, arial11);
    // Has the same rectangle as the grid and starts hidden; setPanelVisible raises it above the
    // grid.
    m_panel1 =
        control(kPanelClass, "", 0, 0, kPackageTop, kClientWidth, kPackageHeight, 0, m_window, arial11);
    const std::string endText = controlText(windowtext::endText());
    m_label3 = control(WC_STATICA, endText, SS_CENTER | SS_NOPREFIX, 0, 0, kClientWidth, kPackageHeight,
                       kLabel3, m_panel1, m_arial16Bold.get());
    {
        // Centred vertically too, as the Qt label is in its panel.
        const HDC dc = GetDC(m_panel1);
        const HGDIOBJ old = SelectObject(dc, m_arial16Bold.get());
        // Measures the height of the word-wrapped text at full width, then centres the label: a
        // 150-pixel panel and 40 pixels of text put its top at 55.
        RECT size{0, 0, kClientWidth, 0};
        DrawTextA(dc, endText.c_str(), static_cast<int>(endText.size()), &size,
                  DT_CALCRECT | DT_CENTER | DT_WORDBREAK);
        SelectObject(dc, old);
        ReleaseDC(m_panel1, dc);
        MoveWindow(m_label3, 0, (kPackageHeight - size.bottom) / 2, kClientWidth, size.bottom, FALSE);
    }
    ShowWindow(m_panel1, SW_HIDE);

    // The status bar: three panels of 200 pixels; panel 2 the program's year.
    m_s1 = control(STATUSCLASSNAMEA, "", 0, 0, 0, 0, 0, kS1, m_window, arial11);
    // Each number is a part's right edge. Part 0 takes setStatusText, and part 2 the year.
    int edges[3] = {200, 400, 600};
    SendMessageA(m_s1, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    SendMessageA(m_s1, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>(windowtext::statusYear().c_str()));
}

void TFtpform::show() {
    // WM_TIMER reaches the window from the dialogs' own loops too: the session's end is seen
    // whatever is on screen.
    SetTimer(m_window, kEndRequestTimer, static_cast<UINT>(UpdateRun::kEndRequestPoll.count()), nullptr);
    ShowWindow(m_window, SW_SHOW);
    UpdateWindow(m_window);
    // The show message is posted only the first time, so FormShow and run.connect run once, from
    // the message loop after the first paint.
    if (!m_shown) {
        m_shown = true;
        PostMessageA(m_window, kFormShowMessage, 0, 0);
    }
}

// ---- Handlers ------------------------------------------------------------------------------

void TFtpform::FormCreate() {
    run.create();
}

std::string TFtpform::getproxy() {
    return UpdateRun::proxyText();
}

void TFtpform::FormShow() {
    run.connect();
}

void TFtpform::Button1Click() {
    run.start();
}

void TFtpform::Button3Click() {
    run.transfer();
}

void TFtpform::diag() {
    halvio::diag(context);
}

void TFtpform::Timer1Timer() {
    run.countdownTick();
}

void TFtpform::Timer3Timer() {
    // Killed first because Timer3 is a one-shot: the close runs once.
    KillTimer(m_window, kTimer3);
    closeWindow();
}

void TFtpform::endRunAfterError() {
    run.endAfterError();
}

namespace {
// "#32770" is the system dialog class, shared by message boxes and the message dialog. The main
// window and hidden windows are skipped, and returning TRUE keeps the enumeration going.
BOOL CALLBACK closeDialog(HWND window, LPARAM mainWindow) {
    char className[16] = {};
    if (window != reinterpret_cast<HWND>(mainWindow) && IsWindowVisible(window) &&
        GetClassNameA(window, className, sizeof className) > 0 && std::string_view(className) == "#32770")
        // As the close box would: a message box returns its only answer, the message dialog "Abandonner".
        PostMessageA(window, WM_CLOSE, 0, 0);
    return TRUE;
}
} // namespace

void TFtpform::closeDialogs() {
    // Only this thread's top-level windows are enumerated, which includes the modal boxes opened
    // over the form.
    EnumThreadWindows(GetCurrentThreadId(), closeDialog, reinterpret_cast<LPARAM>(m_window));
}

void TFtpform::SpeedButton1Click() {
    // "Abandonner": the program ends, once the step under way has unwound.
    run.abandon();
}

// ---- Messages ------------------------------------------------------------------------------

LRESULT CALLBACK TFtpform::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE comes before CreateWindowExA returns, so m_window is set here for the handlers
    // that run during creation. Messages that arrive before it, when the slot still holds 0, go to
    // DefWindowProcA.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* form = reinterpret_cast<TFtpform*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_NCCREATE)
        form->m_window = window;
    return form->handle(message, wParam, lParam);
}

LRESULT CALLBACK TFtpform::panelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
        // The main window knows the colours of every label.
        return SendMessageA(GetParent(panel), message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(panel, &paint);
        RECT face;
        GetClientRect(panel, &face);
        // The face is filled with the button colour on every paint of either panel.
        FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
        if (GetWindowLongPtrA(panel, GWL_STYLE) & WS_CLIPSIBLINGS) {
            // Panel5: raised, with the yellow band (Shape2) behind its title.
            DrawEdge(dc, &face, EDGE_RAISED, BF_RECT);
            const RECT band{4, 6, 279, 29};
            // The brush is made on each paint and released when the paint handler returns.
            const win32::Brush yellow = win32::solidBrush(kNoticeYellow);
            FillRect(dc, &band, yellow.get());
            FrameRect(dc, &band, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        EndPaint(panel, &paint);
        return 0;
    }
    default:
        return DefWindowProcA(panel, message, wParam, lParam);
    }
}

LRESULT TFtpform::colourOf(HDC dc, HWND control) {
    // Labels draw their text with no background of their own; the returned brush paints the rest
    // of the control.
    SetBkMode(dc, TRANSPARENT);
    if (control == m_memo2) {
        // The memo's text cells are painted opaque in the same green as its brush, so lines and
        // background match.
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, kMoneyGreen);
        return reinterpret_cast<LRESULT>(m_moneyGreen.get());
    }
    if (control == m_headerLabels[0] || control == m_headerLabels[1]) {
        SetTextColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(m_white.get());
    }
    // Label8 gets the yellow of the band behind it.
    if (control == m_label8)
        return reinterpret_cast<LRESULT>(m_yellow.get());
    if (control == m_label3)
        SetTextColor(dc, kEndGreen);
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void TFtpform::paintHeader(HDC dc) const {
    const RECT header{0, 0, kClientWidth, kHeaderHeight};
    FillRect(dc, &header, m_white.get());
    FrameRect(dc, &header, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    paintProgramIcon(dc, 5, 3);
}

LRESULT TFtpform::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(m_window, &paint);
        paintHeader(dc);
        EndPaint(m_window, &paint);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        return colourOf(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // P1 uses m_gauges[0] and P2 uses m_gauges[1], matching gauge() below.
        if (item->CtlID == kP1 || item->CtlID == kP2) {
            win32::paintGauge(*item, m_gauges[item->CtlID == kP1 ? 0 : 1]);
            return TRUE;
        }
        break;
    }
    case WM_COMMAND:
        // Button1Click runs inside crashReport.guard; SpeedButton1Click is called directly.
        if (HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == kButton1)
                crashReport.guard("Button1Click", [this] { Button1Click(); });
            else if (LOWORD(wParam) == kSpeedButton1)
                SpeedButton1Click();
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kTimer1)
            crashReport.guard("Timer1Timer", [this] { Timer1Timer(); });
        else if (wParam == kTimer3)
            crashReport.guard("Timer3Timer", [this] { Timer3Timer(); });
        else if (wParam == kEndRequestTimer && run.followEndRequest())
            closeDialogs();
        return 0;
    // Returning TRUE lets the session end; platform::requestEnd flags the end for the run.
    case WM_QUERYENDSESSION:
        // Nothing is worth keeping a session open for: the run ends as "Abandonner" ends it.
        platform::requestEnd();
        return TRUE;
    case WM_ENDSESSION:
        // wParam is nonzero only when the session really ends.
        if (wParam)
            run.endAtSessionEnd();
        return 0;
    case kFormShowMessage:
        crashReport.guard("FormShow", [this] { FormShow(); });
        return 0;
    // The window is hidden rather than destroyed; the program ends once m_finished is seen.
    case WM_CLOSE:
        // The close box ends the program as the timed close does.
        closeWindow();
        return 0;
    case WM_DESTROY:
        m_finished = true;
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(m_window, message, wParam, lParam);
}

bool TFtpform::dispatch(const MSG& message) {
    // Returns false on WM_QUIT, or once the message just handled has set m_finished.
    if (message.message == WM_QUIT) {
        m_finished = true;
        return false;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
    return !m_finished;
}

// ---- RunView -------------------------------------------------------------------------------

void TFtpform::appendLog(std::string_view text) {
    const std::vector<std::string> lines = splitLines(text);
    // At least one pass runs, so text that splitLines turns into no lines still adds a line break
    // to a non-empty log. With log "a" and text "b\nc", the log becomes "a\r\nb\r\nc".
    for (size_t i = 0; i < std::max<size_t>(lines.size(), 1); ++i) {
        if (!m_log.empty())
            m_log += "\r\n";
        if (i < lines.size())
            m_log += lines[i];
    }
    // The whole log is written again each time; scrolling by the line count brings the last line
    // into view.
    SetWindowTextA(m_memo2, m_log.c_str());
    // The last line in view, as the Qt log scrolls to it.
    SendMessageA(m_memo2, EM_LINESCROLL, 0, SendMessageA(m_memo2, EM_GETLINECOUNT, 0, 0));
    // runLog receives the text as it was passed, not the CR LF form.
    run.runLog.append(text);
}

void TFtpform::repaintNow() {
    RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TFtpform::processMessages() {
    MSG message;
    // Serves messages until the queue is empty or the window is finished. An abandon requested
    // meanwhile, such as by the Abandonner button, surfaces as RunAbandoned so the current step
    // unwinds.
    while (!m_finished && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        if (!dispatch(message))
            break;
    if (run.abandonRequested())
        throw RunAbandoned{};
}

void TFtpform::servePaintAndTimers() {
    // Painting comes from the window's update regions, timers from the posted queue: neither takes
    // input, which waits for the call to end.
    MSG message;
    // Timers are served first, then paints. Filtering by message type leaves clicks and keys in
    // the queue.
    while (!m_finished && PeekMessageA(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
        dispatch(message);
    while (!m_finished && PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        dispatch(message);
}

GaugeRange& TFtpform::gauge(GaugeId id) {
    // CurrentFile maps to slot 0 and every other id to slot 1, as WM_DRAWITEM reads them.
    return m_gauges[id == GaugeId::CurrentFile ? 0 : 1];
}

const GaugeRange& TFtpform::gauge(GaugeId id) const {
    return m_gauges[id == GaugeId::CurrentFile ? 0 : 1];
}

HWND TFtpform::gaugeControl(GaugeId id) const {
    return id == GaugeId::CurrentFile ? m_p1 : m_p2;
}

namespace {
// Repaints a gauge only when what it shows moved: the progress is set for every piece of a download.
template <typename Change> void changeGauge(GaugeRange& range, HWND control, Change change) {
    RECT place;
    GetClientRect(control, &place);
    const int width = place.right - 2;
    const int percentBefore = range.percentDone();
    const int fillBefore = range.filledWidth(width);
    change(range);
    // Invalidates only when the percentage or the filled pixels differ: on a 1,000,000-byte range,
    // a 100-byte step moves neither, so nothing is repainted.
    if (range.percentDone() != percentBefore || range.filledWidth(width) != fillBefore)
        InvalidateRect(control, nullptr, FALSE);
}
} // namespace

void TFtpform::setGaugeMinimum(GaugeId id, std::int32_t value) {
    changeGauge(gauge(id), gaugeControl(id), [value](GaugeRange& r) { r.setMinimum(value); });
}

void TFtpform::setGaugeMaximum(GaugeId id, std::int32_t value) {
    changeGauge(gauge(id), gaugeControl(id), [value](GaugeRange& r) { r.setMaximum(value); });
}

void TFtpform::setGaugeProgress(GaugeId id, std::int32_t value) {
    changeGauge(gauge(id), gaugeControl(id), [value](GaugeRange& r) { r.setProgress(value); });
}

std::int32_t TFtpform::gaugeMinimum(GaugeId id) const {
    return gauge(id).minimum();
}

std::int32_t TFtpform::gaugeMaximum(GaugeId id) const {
    return gauge(id).maximum();
}

std::int32_t TFtpform::gaugeProgress(GaugeId id) const {
    return gauge(id).progress();
}

void TFtpform::setPanelVisible(PanelId panel, bool visible) {
    // Any panel id other than EndPanel selects Panel5.
    const HWND shown = panel == PanelId::EndPanel ? m_panel1 : m_panel5;
    ShowWindow(shown, visible ? SW_SHOW : SW_HIDE);
    if (visible) {
        // HWND_TOP lifts the end panel above the grid it covers.
        SetWindowPos(shown, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The steps that show a notice go on without serving messages for a while: draw it now.
        RedrawWindow(shown, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
}

HWND TFtpform::checkBox(CheckBoxId id) const {
    switch (id) {
    case CheckBoxId::NoProxy:
        return m_checkBox3;
    case CheckBoxId::TransferStructure:
        return m_checkBox1;
    case CheckBoxId::DirectConnection:
        break;
    }
    // DirectConnection, and any value not listed, maps to m_checkBox2.
    return m_checkBox2;
}

bool TFtpform::isChecked(CheckBoxId id) const {
    // Only BST_CHECKED counts as checked.
    return SendMessageA(checkBox(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TFtpform::setChecked(CheckBoxId id, bool checked) {
    SendMessageA(checkBox(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::string TFtpform::caption() const {
    return windowText(m_window);
}

void TFtpform::setCaption(std::string_view text) {
    SetWindowTextA(m_window, std::string(text).c_str());
}

void TFtpform::setStartCaption(std::string_view text) {
    SetWindowTextA(m_button1, std::string(text).c_str());
}

void TFtpform::setStartEnabled(bool enabled) {
    EnableWindow(m_button1, enabled);
}

void TFtpform::setClientMajCaption(std::string_view text) {
    SetWindowTextA(m_clientmaj, std::string(text).c_str());
}

void TFtpform::setMigrationPercentCaption(std::string_view text) {
    SetWindowTextA(m_label11, std::string(text).c_str());
}

void TFtpform::setStatusText(std::string_view text) {
    SendMessageA(m_s1, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(std::string(text).c_str()));
}

void TFtpform::startCountdown() {
    // Timer1 repeats at countdownTick until stopCountdown or closeWindow kills it; each tick calls
    // run.countdownTick under the guard.
    SetTimer(m_window, kTimer1, static_cast<UINT>(context.timers.countdownTick.count()), nullptr);
}

void TFtpform::stopCountdown() {
    KillTimer(m_window, kTimer1);
}

void TFtpform::startCloseTimer() {
    // Timer3 fires once after closeDelay, because its handler kills it before closing.
    SetTimer(m_window, kTimer3, static_cast<UINT>(context.timers.closeDelay.count()), nullptr);
}

int TFtpform::showMessageForm(std::string_view text, int mode) {
    return win32::ShowMessageForm(m_window, text, mode);
}

namespace {
std::string withDetails(std::string_view text, std::string_view details) {
    std::string shown(text);
    // Details follow the text after a blank line; with empty details the text is shown alone.
    if (!details.empty())
        shown += "\n\n" + std::string(details);
    return shown;
}
} // namespace

void TFtpform::showInformation(std::string_view text, std::string_view details) {
    // Like showPlainMessage, the box ends itself after kNoticeCloseDelay as if OK were pressed.
    win32::timedMessageBox(m_window, withDetails(text, details), "Information", MB_OK | MB_ICONINFORMATION,
                           kNoticeCloseDelay);
}

void TFtpform::showPlainMessage(std::string_view text, std::string_view details) {
    win32::timedMessageBox(m_window, withDetails(text, details), "maj_kliso", MB_OK, kNoticeCloseDelay);
}

void TFtpform::closeWindow() {
    // The program ends once control is back in the message loop, as with the Qt window.
    ShowWindow(m_window, SW_HIDE);
    KillTimer(m_window, kTimer1);
    KillTimer(m_window, kTimer3);
    m_finished = true;
}

} // namespace halvio
