#pragma once
// The main window on Linux: it owns the run for the program's life and shows it; its handlers are
// the run's steps, each a call into the toolkit-free run. Its timers are Qt's, and it serves its
// messages during long calls with processEvents.

#include "FtpformLayout.h"
#include "RunView.h"
#include "UpdateRun.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <string>

namespace halvio {

class TFtpform : public QWidget, public RunView {
    Q_OBJECT

public:
    // programFile: the running program file; its folder holds kliso.ini and the update folder.
    explicit TFtpform(const std::string& programFile);
    ~TFtpform() override;

    // Handlers, named as the run knows them.
    void FormCreate();
    void FormShow();
    void Button1Click();
    void Button3Click();
    void Timer1Timer();
    void Timer3Timer();
    void SpeedButton1Click();
    // After an unexpected error: the run ends with the timed close.
    void endRunAfterError();
    void HTTPWorkBegin(std::int64_t expectedCount);
    void HTTPWork(std::int64_t runningCount);
    void HTTPStatus(const std::string& statusText);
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
    int startTag() const override;
    void setStartTag(int seconds) override;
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
    // The run's components under the names the window has always given them.
    Model& model = run.model;
    platform::HttpClient& HTTP = run.HTTP;
    platform::HttpClient& httplocal = run.httplocal;
    platform::ZipReader& uz = run.uz;
    platform::RunLogFile& runLog = run.runLog;
    CrashReport& crashReport = run.crashReport;
    RunContext& context = run.context;
    QTimer Timer1;
    QTimer Timer3;
    FtpformLayout layout;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class Gauge& gauge(GaugeId id) const;
    QCheckBox* checkBox(CheckBoxId id) const;

    bool m_shown = false;
    QTimer m_endRequestPoll;
    void closeDialogs();
};

} // namespace halvio
