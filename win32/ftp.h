#pragma once
// The main window on Windows: native Win32 common controls laid out as the Qt window is, with the
// same texts. It owns the run for the program's life and shows it; its handlers are the run's steps,
// each a call into the toolkit-free run. Its timers are SetTimer's, and it serves its messages
// during long calls with a PeekMessage loop.

#include "GaugeRange.h"
#include "GdiObject.h"
#include "PackageGrid.h"
#include "RunView.h"
#include "UpdateRun.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace halvio {

class TFtpform : public RunView {
public:
    // Client area at the designed size, as the Qt window's.
    static constexpr int kClientWidth = 645;
    static constexpr int kClientHeight = 373;
    static constexpr int kHeaderHeight = 40;
    static constexpr int kWorkAreaHeight = 174;
    static constexpr int kStatusBarHeight = 19;
    static constexpr int kStartCountdown = 5; // Button1's tag at first

    // programFile: the running program file; its folder holds kliso.ini and the update folder.
    // Creates the window (hidden) and runs the creation handler.
    explicit TFtpform(const std::string& programFile);
    ~TFtpform() override;
    TFtpform(const TFtpform&) = delete;
    TFtpform& operator=(const TFtpform&) = delete;

    // Shows the window; the show handler runs from the message loop once it is on screen.
    void show();
    // Whether the window has been closed and the program is to end.
    bool finished() const { return m_finished; }
    HWND handle() const { return m_window; }

    // Handlers, named as the run knows them.
    void FormCreate();
    void FormShow();
    void Button1Click();
    void Button3Click();
    void Timer1Timer();
    void Timer3Timer();
    void SpeedButton1Click();
    void endRunAfterError();
    std::string getproxy();
    void diag();

    // RunView
    void appendLog(std::string_view text) override;
    void repaintNow() override;
    void processMessages() override;
    void servePaintAndTimers() override;
    void setGaugeMinimum(GaugeId gauge, std::int32_t value) override;
    void setGaugeMaximum(GaugeId gauge, std::int32_t value) override;
    void setGaugeProgress(GaugeId gauge, std::int32_t value) override;
    std::int32_t gaugeMinimum(GaugeId gauge) const override;
    std::int32_t gaugeMaximum(GaugeId gauge) const override;
    std::int32_t gaugeProgress(GaugeId gauge) const override;
    void setPanelVisible(PanelId panel, bool visible) override;
    bool isChecked(CheckBoxId box) const override;
    void setChecked(CheckBoxId box, bool checked) override;
    std::string caption() const override;
    void setCaption(std::string_view caption) override;
    void setStartCaption(std::string_view caption) override;
    void setStartEnabled(bool enabled) override;
    int startTag() const override { return m_startTag; }
    void setStartTag(int seconds) override { m_startTag = seconds; }
    void setClientMajCaption(std::string_view caption) override;
    void setMigrationPercentCaption(std::string_view caption) override;
    void setStatusText(std::string_view text) override;
    void startCountdown() override;
    void stopCountdown() override;
    void startCloseTimer() override;
    int showMessageForm(std::string_view text, int mode) override;
    void showInformation(std::string_view text, std::string_view details = {}) override;
    void showPlainMessage(std::string_view text, std::string_view details = {}) override;
    void closeWindow() override;

    UpdateRun run;
    Model& model = run.model;
    CrashReport& crashReport = run.crashReport;
    RunContext& context = run.context;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK panelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT colourOf(HDC dc, HWND control);
    void createControls();
    HWND control(const char* className, const std::string& text, DWORD style, int x, int y, int width,
                 int height, int id, HWND parent, HFONT font);
    HWND label(const std::string& text, int x, int y, HFONT font, HWND parent, int id = 0);
    void paintHeader(HDC dc) const;
    // Dispatches one message; false once the program is to end.
    bool dispatch(const MSG& message);
    HWND checkBox(CheckBoxId id) const;
    GaugeRange& gauge(GaugeId id);
    const GaugeRange& gauge(GaugeId id) const;
    HWND gaugeControl(GaugeId id) const;

    HWND m_window = nullptr;
    win32::Font m_arial11, m_arial16, m_arial16Bold, m_tahoma16Bold;
    win32::Brush m_white, m_yellow, m_moneyGreen;
    HWND m_memo2 = nullptr, m_button1 = nullptr, m_speedButton1 = nullptr;
    HWND m_p1 = nullptr, m_p2 = nullptr, m_clientmaj = nullptr;
    HWND m_checkBox3 = nullptr, m_checkBox1 = nullptr, m_checkBox2 = nullptr;
    HWND m_panel5 = nullptr, m_label8 = nullptr, m_label11 = nullptr;
    HWND m_panel1 = nullptr, m_label3 = nullptr;
    HWND m_headerLabels[2] = {nullptr, nullptr};
    HWND m_icon = nullptr;
    HWND m_s1 = nullptr;
    std::unique_ptr<win32::PackageGrid> m_grid;
    GaugeRange m_gauges[2];
    std::string m_log; // Memo2's text, CR LF between lines
    int m_startTag = kStartCountdown;
    bool m_shown = false;
    bool m_finished = false;
    // Closes the dialogs on screen (the session is ending).
    void closeDialogs();
};

} // namespace halvio
