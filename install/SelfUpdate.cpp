#include "SelfUpdate.h"

#include "ExecutableCheck.h"
#include "Files.h"
#include "Fonction.h"
#include "Model.h"
#include "ProgramPath.h"
#include "ProgramStart.h"
#include "RunContext.h"
#include "RunView.h"
#include "SystemError.h"
#include "Windows1252.h"

#include <optional>
#include <stdexcept>

namespace halvio {

namespace {

std::string newUpdaterPath(const RunContext& context) {
    return platform::joinPath(context.programFolder, kNewUpdaterFileName);
}

DateTime updaterDate(std::string_view datesText) {
    if (auto value = parseDateTime(datesText))
        return *value;
    throw std::runtime_error("'" + Trimmed(datesText) + "' is not a valid date and time");
}

// Writes copie.exe from the COPIE row that kCopyToolSelect made current on IBSQL1. Returns why it
// could not (a French text), or nothing. Without that row there is no copy tool to start, and
// starting whatever copie.exe lies there is worse than keeping the running updater.
std::optional<std::string> writeCopyTool(RunContext& context) {
    SqlStatement& statement = context.model.IBSQL1;
    if (statement.eof())
        return fr("la table MAJ ne contient pas l'outil de copie (COPIE).");
    const std::string path = platform::joinPath(context.programFolder, kCopyToolFileName);
    try {
        platform::writeWholeFile(path, statement.blob("FICHIER"));
        platform::makeExecutable(path);
    } catch (const std::exception& error) {
        return fr("copie.exe n'a pas pu être écrit (") + error.what() + ").";
    }
    return std::nullopt;
}

// The notice of a replacement that did not happen, closed by itself after 30 seconds: nobody may
// be there to answer it, and a message that waits would hold the run (and every later start) up.
void tellUpdaterKept(RunContext& context, const std::string& cause) {
    context.view.showMessageForm(fr("Le programme de mise à jour n'a pas pu être remplacé : ") + cause +
                                     fr(".\r\nLa mise à jour continue avec la version actuelle."),
                                 messagemode::kAttentionClosingByItself);
}

void logUpdaterKept(Model& model, const std::string& reason) {
    model.log(fr("Remplacement du programme de mise à jour impossible : ") + reason);
}

// The updater cannot be replaced from the MAJ_KLISO row (the copy tool cannot take over,
// Maj_kliso.new cannot be written, the row holds no program of this workstation): the running
// updater stays, and the run goes on with it. The MAJ_KLISO row goes too. Left in place, it would
// make every later start try again, each time behind the start variant's message, which waits for
// someone to answer it; without it, the service offers the package again and the next run's
// transfer tries again, which needs nobody and uses a corrected package as soon as one is
// published (COPIE is installed before MAJ_KLISO).
void keepRunningUpdater(RunContext& context, const std::string& reason, const std::string& cause) {
    Model& model = context.model;
    platform::deleteFile(newUpdaterPath(context));
    logUpdaterKept(model, reason);
    try {
        if (!model.IB.isOpen())
            model.IB.open();
        model.EnsureTransaction();
        model.IBSQL1.close();
        model.ExecSqlCommit("delete from maj where nom='MAJ_KLISO'");
    } catch (const std::exception& error) {
        // The row stays: the next start tries again, which is all this costs.
        model.logError(error);
        if (model.IB.isOpen() && model.IBTransaction1.isActive())
            model.IBTransaction1.rollback();
    }
    tellUpdaterKept(context, cause);
}

std::string copyToolCause() {
    return fr("l'outil de copie ne démarre pas");
}

std::string notAProgramCause() {
    return fr("la nouvelle version n'est pas un programme de ce poste");
}

// Writes Maj_kliso.new, or keeps the running updater when it cannot be written (a program folder
// that only lets the update folder be written, a full disk). Returns whether it was written.
bool writeNewUpdater(RunContext& context, std::string_view content) {
    try {
        platform::writeWholeFile(newUpdaterPath(context), content);
    } catch (const platform::SystemError& error) {
        keepRunningUpdater(context, fr("Maj_kliso.new n'a pas pu être écrit (") + error.what() + ").",
                           fr("Maj_kliso.new n'a pas pu être écrit"));
        return false;
    }
    return true;
}

// Writes and starts the copy tool, and closes the window; or, when the copy tool cannot be
// written or started, keeps the running updater. Returns whether the window is closing.
bool handOverToCopyTool(RunContext& context) {
    if (const auto fault = writeCopyTool(context)) {
        keepRunningUpdater(context, *fault, copyToolCause());
        return false;
    }
    Model& model = context.model;
    if (model.IBTransaction1.isActive())
        model.IBTransaction1.commit();
    model.IB.close();
    if (!platform::startProgram(kCopyToolCommandLine, context.programFolder)) {
        keepRunningUpdater(context, fr("copie.exe n'a pas pu être démarré."), copyToolCause());
        return false;
    }
    context.view.closeWindow();
    return true;
}

} // namespace

std::optional<std::string> newUpdaterFault(std::string_view content) {
    if (content.size() < kMinUpdaterSize)
        return fr("la nouvelle version n'a que ") + std::to_string(content.size()) +
               fr(" octets, trop peu pour un programme de mise à jour (au moins ") +
               std::to_string(kMinUpdaterSize) + ").";
    if (auto fault = platform::executableFault(content))
        return fr("la nouvelle version est refusée : ") + *fault;
    return std::nullopt;
}

void refuseNewUpdater(RunContext& context, const std::string& fault) {
    logUpdaterKept(context.model, fault);
    tellUpdaterKept(context, notAProgramCause());
}

bool isNewerThanProgram(std::string_view datesText, std::string_view programDateText) {
    return Trimmed(datesText) > programDateText;
}

bool checkSelfUpdateAtStart(RunContext& context) {
    Model& model = context.model;
    model.EnsureTransaction();
    model.ExecSql(kUpdaterSelect);
    SqlStatement& statement = model.IBSQL1;
    if (!statement.eof()) {
        const std::string programDate = DateTimeText(platform::lastWriteTime(context.programFile));
        if (isNewerThanProgram(statement.text("DATES"), programDate))
            return replaceUpdaterAtStart(context);
    }
    statement.close();
    return false;
}

bool replaceUpdaterAtStart(RunContext& context) {
    Model& model = context.model;
    RunView& view = context.view;

    const std::string content = model.IBSQL1.blob("FICHIER");
    if (const auto fault = newUpdaterFault(content)) {
        keepRunningUpdater(context, *fault, notAProgramCause());
        return false;
    }

    view.stopCountdown();
    view.showMessageForm(
        fr("Il existe une version plus récente du programme de mise à jour!\r\nIl sera rechargé!."),
        messagemode::kInformationClosingByItself);

    if (!writeNewUpdater(context, content))
        return false;
    platform::setLastWriteTime(newUpdaterPath(context), updaterDate(model.IBSQL1.text("DATES")));

    model.IBSQL1.close();
    model.ExecSql(kCopyToolSelect);
    return handOverToCopyTool(context);
}

bool replaceUpdaterDuringInstall(RunContext& context, std::string_view content) {
    Model& model = context.model;

    model.log("Tentative de sauver sur " + newUpdaterPath(context));
    if (!writeNewUpdater(context, content))
        return false;
    model.log("sauver!");

    model.EnsureTransaction();
    model.IBSQL1.close();
    model.ExecSql(kCopyToolSelect);
    return handOverToCopyTool(context);
}

} // namespace halvio
