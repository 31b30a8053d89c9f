/*
 * Catches and reports errors that escape window handlers. guard runs a handler and hands anything
 * thrown to report. report builds one text of date, handler, message and call stack, and appends
 * it to the log file or else to a file of the same name in the temporary folder. It then passes
 * the text to the optional alsoLog and showDialog hooks and, for an ending outcome, calls endRun.
 * The outcome and the place written are kept so that dialogText describes the last report.
 */
#include "CrashReport.h"

#include "CallStack.h"
#include "DateTime.h"
#include "Files.h"
#include "TracedError.h"
#include "Windows1252.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace halvio {

namespace {
// Appends the report with CR LF line ends; false when the file cannot be written.
bool appendReport(const std::string& file, const std::string& details) {
    // Binary mode keeps the stream from translating line ends, so the CR LF written below reach
    // the file unchanged.
    std::ofstream log(file, std::ios::app | std::ios::binary);
    if (!log)
        return false;
    log << "---------------------------------------------------------------\r\n";
    for (char c : details) {
        if (c == '\n')
            log << "\r\n";
        else
            log << c;
    }
    log.flush();
    // Flushed before the check so that a failed write of the buffered text also yields false.
    return static_cast<bool>(log);
}

std::string temporaryLogFile(const std::string& logFile) {
    return platform::inTemporaryFolder(std::filesystem::path(logFile).filename().string());
}

// The report's call stack with its heading: where the error was made when it carries that stack,
// otherwise the handler's own, which no longer holds the frames the error came through.
std::string stackSection(const std::exception_ptr& error) {
    try {
        // Rethrown only to test its type: a TracedError with an empty stack, or any other error,
        // falls through to the handler's stack.
        std::rethrow_exception(error);
    } catch (const platform::TracedError& traced) {
        if (!traced.stack().empty())
            return "Call stack where the error was made:\n" + traced.stack().text();
    } catch (...) {
    }
    return "Call stack of the handler, taken after the error had unwound to it (not where the error was "
           "made):\n" +
           platform::callStack();
}
} // namespace

std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

std::string crashDialogText(CrashReport::Outcome outcome, const std::string& writtenTo) {
    std::string text = outcome == CrashReport::Outcome::EndsRun
                           ? fr("Une erreur inattendue est survenue. La mise à jour est interrompue.")
                           : fr("Une erreur inattendue est survenue au démarrage. La mise à jour continue.");
    text += "\n\n";
    if (writtenTo.empty())
        text += fr("Le rapport n'a pas pu être enregistré.");
    else
        text += fr("Le rapport a été enregistré dans ") + writtenTo + ".";
    return text;
}

CrashReport::CrashReport(std::string logFile) : m_logFile(std::move(logFile)) {}

std::string CrashReport::dialogText() const {
    return crashDialogText(m_outcome, m_writtenTo);
}

void CrashReport::guard(const char* handlerName, const std::function<void()>& handler,
                        Outcome outcome) noexcept {
    try {
        handler();
    } catch (...) {
        report(handlerName, std::current_exception(), outcome);
    }
}

void CrashReport::report(const char* handlerName, const std::exception_ptr& error, Outcome outcome) noexcept {
    try {
        const std::string message = messageOf(error);
        const std::string details = "Date: " + DateTimeText(DateTime::now()) + "\nHandler: " + handlerName +
                                    "\nMessage: " + message + "\n" + stackSection(error);
        // Both are set before showDialog runs, since the dialog reads them through dialogText.
        m_outcome = outcome;
        m_writtenTo.clear();
        // The program folder's log is tried first, then the temporary folder. The first file
        // written wins, and an empty name is skipped, so m_writtenTo stays empty if neither works.
        for (const std::string& file : {m_logFile, temporaryLogFile(m_logFile)}) {
            if (!file.empty() && appendReport(file, details)) {
                m_writtenTo = file;
                break;
            }
        }
        if (alsoLog)
            alsoLog(fr("Erreur non traitée dans ") + handlerName + " : " + message);
        if (showDialog)
            showDialog(message, details);
    } catch (...) {
        // report is noexcept: a failure while reporting, even while building the text, only leaves
        // a line on stderr.
        std::fputs("maj_kliso: an error could not be reported\n", stderr);
    }
    // Even a report that could not be shown ends the run.
    if (outcome == Outcome::EndsRun && endRun) {
        try {
            endRun();
        } catch (...) {
            std::fputs("maj_kliso: the run could not be ended after an error\n", stderr);
        }
    }
}

} // namespace halvio
