#include "PackageInstaller.h"

#include "PackageResults.h"

#include "DateTime.h"
#include "Files.h"
#include "FirebirdClient.h"
#include "Fonction.h"
#include "LockConflictWait.h"
#include "Model.h"
#include "PackageFailure.h"
#include "PackageNames.h"
#include "RunContext.h"
#include "RunView.h"
#include "ScriptProgress.h"
#include "SetupStamp.h"
#include "TextLines.h"
#include "Windows1252.h"
#include "ZipError.h"
#include "ZipReader.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

namespace halvio {

namespace {

// Closes the archive when the extraction leaves early, so that the file is not held open.
class ArchiveGuard {
public:
    explicit ArchiveGuard(platform::ZipReader& uz) : m_uz(uz) {}
    ~ArchiveGuard() { m_uz.close(); }
    ArchiveGuard(const ArchiveGuard&) = delete;
    ArchiveGuard& operator=(const ArchiveGuard&) = delete;

private:
    platform::ZipReader& m_uz;
};

// The server's refusal of a script line: not a lock another connection holds (waited for) and not
// a lost connection (the line did not run, and neither can the next ones).
bool isRefusal(const platform::DatabaseError& error) {
    return !error.isLockConflict() && !error.isConnectionLost();
}

// Commits the line's statement with its line number. The server checks some statements only at the
// commit (the deferred work of a DDL statement): one refused there is rolled back with its number,
// which is then committed alone, so that the line counts as passed over and the two still never
// commit apart.
void commitLine(Model& model, ScriptProgress& progress, int number,
                std::optional<platform::DatabaseError>& refused) {
    try {
        model.IBTransaction1.commit();
    } catch (const platform::DatabaseError& error) {
        if (!isRefusal(error))
            throw;
        model.IBTransaction1.rollback();
        refused = error;
        model.IBTransaction1.start();
        progress.markDone(number);
        model.IBTransaction1.commit();
    }
}

// One line of a script, committed with its line number in MAJ_SCRIPT. A lock conflict is waited for
// and, when it outlasts the wait, stops the script (LockConflictTimeout): the line was not applied,
// and the next run starts from it. A lost connection stops it too (DatabaseError). Any other failure
// is logged and passed over, as the vendor's scripts expect (their statements for tables that some
// clinics lack fail there): the server has undone the statement alone, and its number commits.
void runScriptStatement(Model& model, ScriptProgress& progress, const std::string& line, int number,
                        const std::function<void(const std::string&)>& noteRefusal) {
    std::optional<platform::DatabaseError> refused;
    retryOnLockConflict(model.IBTransaction1, model.view(), model.lockConflictWait, [&] {
        refused.reset();
        model.EnsureTransaction();
        model.IBSQL1.setSql(line);
        try {
            model.IBSQL1.execute();
        } catch (const platform::DatabaseError& error) {
            if (!isRefusal(error))
                throw;
            refused = error;
        }
        // A line that ends the transaction itself (COMMIT, ROLLBACK) has no effect of its own to
        // keep with its number, which then commits in a transaction of its own.
        model.EnsureTransaction();
        progress.markDone(number);
        commitLine(model, progress, number, refused);
    });
    if (refused) {
        model.log(fr("Instruction refusée par le serveur, ignorée : ") + line);
        model.logError(*refused);
        if (noteRefusal)
            noteRefusal(refused->what());
    }
}

// The log line of a script that an earlier run left part-way, or complete but unrecorded.
std::string resumedScriptLine(const std::string& nom, int done, const std::vector<std::string>& lines) {
    const bool statementLeft =
        std::any_of(lines.begin() + std::min<size_t>(static_cast<size_t>(done), lines.size()), lines.end(),
                    [](const std::string& line) { return !line.empty(); });
    if (!statementLeft)
        return fr("Script ") + nom +
               fr(" déjà exécuté en entier lors d'une mise à jour précédente : aucune "
                  "instruction n'est reprise.");
    return fr("Reprise du script ") + nom + fr(" à l'instruction ") + std::to_string(done + 1) +
           " (lignes 1 " + fr("à ") + std::to_string(done) +
           fr(" traitées lors d'une mise à jour précédente).");
}

// Whatever was under way when the connection went is rolled back by the server.
[[noreturn]] void scriptConnectionLost(Model& model, const platform::DatabaseError& error,
                                       const std::string& nom, int number) {
    try {
        if (model.IBTransaction1.isActive())
            model.IBTransaction1.rollback();
    } catch (const platform::DatabaseError&) {
        // Nothing is left to roll back on a connection that is gone.
    }
    throw PackageFailure(error, scriptConnectionLostNotice(nom, number));
}

} // namespace

std::string unpackPackage(platform::ZipReader& uz, const std::string& packagePath) {
    std::string content;
    {
        ArchiveGuard guard(uz);
        uz.open(packagePath);
        content = uz.extractFirst();
    }
    platform::deleteFile(packagePath);
    return content;
}

void runScriptPackage(Model& model, std::string_view content,
                      const std::function<void(const std::string& message)>& refused) {
    RunView& view = model.view();
    model.tmem.edit();
    model.SetPackageState("Installation");
    const std::string nom = Trimmed(model.tmem.current().NOM);

    const std::vector<std::string> lines = splitLines(content);
    view.setGaugeProgress(GaugeId::CurrentFile, 0);
    const auto lineCount = static_cast<std::int32_t>(
        std::min<size_t>(lines.size(), static_cast<size_t>(std::numeric_limits<std::int32_t>::max())));
    view.setGaugeMaximum(GaugeId::CurrentFile, lineCount);

    ScriptProgress progress(model.IBSQL1, view, model.lockConflictWait, nom,
                            Trimmed(model.tmem.current().DATES));
    int number = 0;
    try {
        const int done = progress.open();
        if (done > 0)
            model.log(resumedScriptLine(nom, done, lines));
        for (const std::string& line : lines) {
            ++number;
            view.setGaugeProgress(GaugeId::CurrentFile, view.gaugeProgress(GaugeId::CurrentFile) + 1);
            if (number > done && !line.empty())
                runScriptStatement(model, progress, line, number, refused);
            view.processMessages();
        }
    } catch (const platform::DatabaseError& error) {
        if (!error.isConnectionLost())
            throw;
        scriptConnectionLost(model, error, nom, std::max(number, 1));
    }

    model.tmem.edit();
    model.SetPackageState(fr("Installé"));
}

void recordPackage(Model& model, std::string_view recordName, std::string_view description,
                   std::string_view dates, std::string_view content) {
    retryOnLockConflict(model.IBTransaction1, model.view(), model.lockConflictWait, [&] {
        model.EnsureTransaction();
        model.IBSQL1.setSql("");
        model.ExecSql(recordLookupSql(recordName));
        const bool recorded = !model.IBSQL1.eof();
        model.IBSQL1.close();
        model.IBSQL1.setSql(recorded ? recordUpdateSql(recordName, description, dates)
                                     : recordInsertSql(recordName, description, dates));
        model.IBSQL1.setBlobParameter("image", content);
        model.IBSQL1.execute();
        model.IBTransaction1.commit();
    });
}

std::string unpackAndRun(RunContext& run, const std::string& packagePath, const std::string& fileName) {
    Model& model = run.model;
    std::string content;
    try {
        content = unpackPackage(run.uz, packagePath);
    } catch (const platform::ZipError& error) {
        throw PackageFailure(error, damagedPackageNotice(Trimmed(model.tmem.current().NOM)));
    }
    const std::string kindName = packageKindName(fileName);
    run.view.repaintNow();
    model.IB.open();
    if (isScriptPackage(kindName))
        runScriptPackage(model, content,
                         [&run](const std::string& message) { noteRefusedStatement(run, message); });
    return content;
}

void stampEndOfRun(Model& model) {
    model.IB.open();
    writeSetupStamp(model, endOfRunStampSql(DateTimeText(DateTime::now())));
    model.IB.close();
}

} // namespace halvio
