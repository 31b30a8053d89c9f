/*
 * Runs the update program's main Qt window. The window owns an UpdateRun, forwards each handler
 * into it, and acts as its RunView: it maps gauge, panel and check-box ids onto the widgets of
 * layout and converts text with qtextFromCp1252 and cp1252FromQtext. The constructor wires the
 * timers and Button1 through crashReport.guard and then runs FormCreate; FormShow follows once,
 * from the message loop, after the first show. A poll started in the constructor asks the run for
 * a session end and dismisses the topmost modal dialog. Long steps serve messages through
 * processMessages, which throws RunAbandoned once an abandon is requested.
 */
#include "ftp.h"

#include "CrashReportDialog.h"
#include "DiagMigration.h"
#include "Gauge.h"
#include "MessageForm.h"
#include "SpeedButton.h"
#include "StatusPanels.h"
#include "TransferProgress.h"
#include "UiText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShowEvent>

#include <chrono>

namespace halvio {

// layout is built from model.tmem, and model is a reference into run. Members initialise in
// declaration order, so run and model must stay declared before layout in ftp.h.
TFtpform::TFtpform(const std::string& programFile) : run(*this, programFile), layout(*this, model.tmem) {
    setObjectName("Ftpform");
    // The intervals of the run's context, given again each time a timer starts.
    Timer1.setInterval(context.timers.countdownTick);
    // Single-shot: each startCloseTimer fires the close at most once.
    Timer3.setInterval(context.timers.closeDelay);
    Timer3.setSingleShot(true);
    // Timer and button handlers run inside crashReport.guard under their handler names;
    // SpeedButton1 is connected without the guard.
    connect(&Timer1, &QTimer::timeout, this,
            [this] { crashReport.guard("Timer1Timer", [this] { Timer1Timer(); }); });
    connect(&Timer3, &QTimer::timeout, this,
            [this] { crashReport.guard("Timer3Timer", [this] { Timer3Timer(); }); });
    connect(layout.Button1, &QPushButton::clicked, this,
            [this] { crashReport.guard("Button1Click", [this] { Button1Click(); }); });
    connect(layout.SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    // Timers run in the dialogs' own loops too: the session's end is seen whatever is on screen.
    m_endRequestPoll.setInterval(UpdateRun::kEndRequestPoll);
    connect(&m_endRequestPoll, &QTimer::timeout, this, [this] {
        if (run.followEndRequest())
            closeDialogs();
    });
    // Started in the constructor, before FormCreate's guard runs, so a session end is followed
    // from the very first step.
    m_endRequestPoll.start();

    // Assigned before the guarded FormCreate below, so the Qt dialog is in place before any
    // guarded handler runs. The summary argument is ignored, and the report's own dialogText is
    // shown instead.
    crashReport.showDialog = [this](const std::string&, const std::string& details) {
        showCrashReportDialog(crashReport, details);
    };
    // Only FormCreate is guarded with Outcome::RunGoesOn; every other guard takes the default
    // outcome.
    crashReport.guard(
        "FormCreate", [this] { FormCreate(); }, CrashReport::Outcome::RunGoesOn);
}

TFtpform::~TFtpform() = default;

void TFtpform::FormCreate() {
    // Every date the run writes or compares uses the fixed formats, whatever the workstation says.
    QLocale::setDefault(QLocale::c());
    run.create();
}

std::string TFtpform::getproxy() {
    return UpdateRun::proxyText();
}

void TFtpform::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // showEvent arrives each time the widget is shown again; m_shown keeps FormShow to the first
    // time.
    if (m_shown)
        return;
    m_shown = true;
    // Runs once the window is on screen, from the message loop.
    QTimer::singleShot(0, this, [this] { crashReport.guard("FormShow", [this] { FormShow(); }); });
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

void TFtpform::HTTPWorkBegin(std::int64_t expectedCount) {
    halvio::HTTPWorkBegin(context, expectedCount);
}

void TFtpform::HTTPWork(std::int64_t runningCount) {
    halvio::HTTPWork(context, runningCount);
}

void TFtpform::HTTPStatus(const std::string& statusText) {
    halvio::HTTPStatus(context, statusText);
}

void TFtpform::Timer1Timer() {
    run.countdownTick();
}

void TFtpform::Timer3Timer() {
    Timer3.stop();
    // close hides the window, and quit then ends the application's loop whatever other top-level
    // widgets remain.
    close();
    QApplication::quit();
}

void TFtpform::endRunAfterError() {
    run.endAfterError();
}

void TFtpform::closeDialogs() {
    // The dialog on top, as if dismissed: the step that showed it goes on to where it unwinds. One
    // nested in it, if any, goes at the next poll.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->done(QDialog::Rejected);
}

void TFtpform::SpeedButton1Click() {
    // "Abandonner": the program ends, once the step under way has unwound.
    run.abandon();
}

// ---- RunView -------------------------------------------------------------------------------

void TFtpform::appendLog(std::string_view text) {
    // The memo gets the converted text, while runLog receives the same text as it came in.
    layout.Memo2->appendPlainText(qtextFromCp1252(text));
    runLog.append(text);
}

void TFtpform::repaintNow() {
    repaint();
}

void TFtpform::processMessages() {
    // Every pending event is served here, user input included, so a click can run its handler
    // inside this call. If the run then holds an abandon request, RunAbandoned unwinds the step
    // that called this.
    QCoreApplication::processEvents();
    if (run.abandonRequested())
        throw RunAbandoned{};
}

void TFtpform::servePaintAndTimers() {
    // User input stays queued, so no click handler starts inside the calling step; only paints,
    // timers and other non-input events are served.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

Gauge& TFtpform::gauge(GaugeId id) const {
    // Any id other than CurrentFile, AllFiles included, maps to p2.
    return *(id == GaugeId::CurrentFile ? layout.p1 : layout.p2);
}

void TFtpform::setGaugeMinimum(GaugeId id, std::int32_t value) {
    gauge(id).setMinimum(value);
}

void TFtpform::setGaugeMaximum(GaugeId id, std::int32_t value) {
    gauge(id).setMaximum(value);
}

void TFtpform::setGaugeProgress(GaugeId id, std::int32_t value) {
    gauge(id).setProgress(value);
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
    // EndPanel maps to Panel1, and every other id maps to Panel5.
    QWidget* shown = panel == PanelId::EndPanel ? layout.Panel1 : layout.Panel5;
    shown->setVisible(visible);
    // The steps that show a notice go on without processing messages for a while: draw it now.
    if (visible)
        shown->repaint();
}

QCheckBox* TFtpform::checkBox(CheckBoxId id) const {
    // NoProxy is CheckBox3 and TransferStructure is CheckBox1. DirectConnection breaks out to
    // CheckBox2, as does any value outside the enum.
    switch (id) {
    case CheckBoxId::NoProxy:
        return layout.CheckBox3;
    case CheckBoxId::TransferStructure:
        return layout.CheckBox1;
    case CheckBoxId::DirectConnection:
        break;
    }
    return layout.CheckBox2;
}

bool TFtpform::isChecked(CheckBoxId id) const {
    return checkBox(id)->isChecked();
}

void TFtpform::setChecked(CheckBoxId id, bool checked) {
    checkBox(id)->setChecked(checked);
}

std::string TFtpform::caption() const {
    return cp1252FromQtext(windowTitle());
}

void TFtpform::setCaption(std::string_view text) {
    setWindowTitle(qtextFromCp1252(text));
}

void TFtpform::setStartCaption(std::string_view text) {
    layout.Button1->setText(qtextFromCp1252(text));
}

void TFtpform::setStartEnabled(bool enabled) {
    layout.Button1->setEnabled(enabled);
}

int TFtpform::startTag() const {
    return layout.Button1->tag();
}

void TFtpform::setStartTag(int seconds) {
    layout.Button1->setTag(seconds);
}

void TFtpform::setClientMajCaption(std::string_view text) {
    layout.clientmaj->setText(qtextFromCp1252(text));
}

void TFtpform::setMigrationPercentCaption(std::string_view text) {
    layout.Label11->setText(qtextFromCp1252(text));
}

void TFtpform::setStatusText(std::string_view text) {
    // The text goes to panel 0 of s1.
    layout.s1->setPanelText(0, qtextFromCp1252(text));
}

void TFtpform::startCountdown() {
    Timer1.start(context.timers.countdownTick);
}

void TFtpform::stopCountdown() {
    Timer1.stop();
}

void TFtpform::startCloseTimer() {
    Timer3.start(context.timers.closeDelay);
}

int TFtpform::showMessageForm(std::string_view text, int mode) {
    return ShowMessageForm(text, mode);
}

namespace {
// A standard box that closes by itself, as every notice of the run does.
void showClosingByItself(QMessageBox& box, std::string_view details) {
    // With empty details the box gets no detailed text.
    if (!details.empty())
        box.setDetailedText(qtextFromCp1252(details));
    // The box is the shot's context, so a box closed sooner, by Ok or by closeDialogs, drops its
    // pending shot.
    QTimer::singleShot(kNoticeCloseDelay, &box, [&box] { box.done(QMessageBox::Ok); });
    box.exec();
}
} // namespace

void TFtpform::showInformation(std::string_view text, std::string_view details) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), qtextFromCp1252(text),
                    QMessageBox::Ok, this);
    box.setObjectName("information");
    showClosingByItself(box, details);
}

void TFtpform::showPlainMessage(std::string_view text, std::string_view details) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), qtextFromCp1252(text),
                    QMessageBox::Ok, this);
    box.setObjectName("plainmessage");
    showClosingByItself(box, details);
}

void TFtpform::closeWindow() {
    close();
}

} // namespace halvio
