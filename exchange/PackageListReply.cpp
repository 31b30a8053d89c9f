#include "PackageListReply.h"

#include "Files.h"
#include "FirebirdClient.h"
#include "Fonction.h"
#include "LockConflictWait.h"
#include "Model.h"
#include "PackageOffers.h"
#include "PackageResults.h"
#include "ProgramPath.h"
#include "ReplyAuthenticity.h"
#include "ReplyGrammar.h"
#include "RunContext.h"
#include "RunView.h"
#include "SetupStamp.h"
#include "SystemError.h"
#include "TextLines.h"
#include "Windows1252.h"

#include <algorithm>
#include <limits>

namespace halvio {

namespace {
// The settings statement and the service's statements, applied in one transaction. A statement the
// server refuses is skipped without a word: the service sends statements for every clinic, and one
// that does not fit this database fails. A record another connection holds is waited for
// (retryOnLockConflict, the whole group tried again in a new transaction); a statement still
// blocked at the end of the wait is logged with the server's message and left out, the others
// applied without it, and the run counts it so that it is not stamped as complete.
void applySettingsAndStatements(RunContext& ctx, const std::string& settingsLine,
                                const std::string& statementLine) {
    Model& model = ctx.model;
    const auto settings = replyFields(settingsLine);
    std::vector<std::string> statements{settingsStatement(
        fieldValue(settings, "nom"), fieldValue(settings, "escompte"), fieldValue(settings, "ID"))};
    for (const auto& statement : replyFields(statementLine)) {
        if (!Trimmed(statement).empty())
            statements.push_back(statement);
    }
    std::vector<bool> givenUp(statements.size(), false);
    // The refusals of the attempt that committed: a wait tries the whole group again.
    std::vector<std::string> refusals;
    for (;;) {
        size_t current = 0;
        try {
            retryOnLockConflict(model.IBTransaction1, ctx.view, model.lockConflictWait, [&] {
                refusals.clear();
                model.EnsureTransaction();
                model.IBSQL1.close();
                for (current = 0; current < statements.size(); ++current) {
                    if (givenUp[current])
                        continue;
                    try {
                        model.ExecSql(statements[current]);
                    } catch (const platform::DatabaseError& error) {
                        // The settings statement's own failures are not the service's to skip.
                        if (current == 0 || error.isLockConflict() || error.isConnectionLost())
                            throw;
                        refusals.push_back(error.what());
                    }
                }
                model.IBTransaction1.commit();
            });
            for (const std::string& message : refusals)
                noteRefusedStatement(ctx, message);
            return;
        } catch (const LockConflictTimeout& error) {
            givenUp[current] = true;
            ++ctx.blockedReplyStatements;
            model.log(fr("Instruction non appliquée, données verrouillées par un autre poste : ") +
                      statements[current]);
            model.logError(error);
        }
    }
}

void addAllFilesMaximum(RunView& view, std::int32_t taille) {
    const std::int64_t sum = std::int64_t{view.gaugeMaximum(GaugeId::AllFiles)} + taille;
    view.setGaugeMaximum(GaugeId::AllFiles, static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                                sum, std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max())));
}

void selectPendingPackages(RunContext& ctx, const std::vector<std::string>& lines) {
    Model& model = ctx.model;
    RunView& view = ctx.view;
    model.EnsureTransaction();
    view.setGaugeMaximum(GaugeId::AllFiles, 0);
    PackageTable& tmem = model.tmem;
    tmem.open();
    std::vector<OfferedPackage> pending;
    for (size_t i = 2; i < lines.size(); ++i) {
        if (isBlankLine(lines[i]))
            continue;
        OfferedPackage package = readPackageLine(lines[i]);
        if (isPending(installedDates(model, recordName(package.nom)), package.dates))
            pending.push_back(std::move(package));
        else
            noteOffer(ctx, package.nom, package.dates, PackageResult::Current);
    }
    std::vector<SupersededOffer> superseded;
    for (const OfferedPackage& package : newestOffers(pending, superseded)) {
        noteOffer(ctx, package.nom, package.dates, PackageResult::NotReached);
        tmem.append();
        tmem.setNom(package.nom);
        tmem.setDates(package.dates);
        tmem.setTaille(package.taille);
        tmem.setDescription(package.description);
        addAllFilesMaximum(view, package.taille);
        tmem.post();
    }
    for (const SupersededOffer& offer : superseded)
        model.log(supersededOfferLine(offer));
    // The look-ups changed nothing.
    model.IBTransaction1.rollback();
    tmem.sortByNom();
}

void endWithoutPackages(RunView& view) {
    view.setPanelVisible(PanelId::EndPanel, true);
    view.setGaugeProgress(GaugeId::CurrentFile, 0);
}

// test.txt keeps a copy of the last reply for support staff; the run never reads it. A program
// folder where only update/ may be written refuses it: that costs the copy, not the run (which
// would otherwise end here on every run, after each report).
void keepReplyCopy(Model& model, const std::string& path, const std::string& bytes) {
    try {
        platform::writeWholeFile(path, bytes);
    } catch (const platform::SystemError& error) {
        model.log(fr("Copie de la réponse non enregistrée : ") + error.what());
    }
}

// The signed check comes first: nothing in a reply that is not the vendor's is worth reading.
std::optional<std::string> replyRefusal(RunContext& ctx, std::string_view reply,
                                        const std::vector<std::string>& lines,
                                        const ReplyCredentials* credentials) {
    if (!credentials || !credentials->isSigned())
        return replyFault(lines);
    std::vector<signedreply::ManifestEntry> packages;
    if (auto fault = authenticityFault(*credentials, reply, lines, packages))
        return fault;
    if (auto fault = replyFault(lines))
        return fault;
    ctx.model.log(fr("Réponse du serveur vérifiée : signature et empreintes des paquets valides."));
    ctx.signedPackages = std::move(packages);
    return std::nullopt;
}
} // namespace

std::string notStampedLine() {
    return fr("Des instructions de la mise à jour n'ont pas été appliquées : la mise à jour n'est pas "
              "marquée comme terminée.");
}

std::optional<std::string> installedDates(Model& model, const std::string& nom) {
    model.IBSQL1.close();
    model.ExecSql("select dates from maj where nom =" + Quoted(nom));
    if (model.IBSQL1.eof())
        return std::nullopt;
    return model.IBSQL1.text("DATES");
}

ReplyOutcome applyPackageListReply(RunContext& ctx, std::string_view reply, const Clock& now,
                                   const ReplyCredentials* credentials) {
    Model& model = ctx.model;
    RunView& view = ctx.view;
    model.log(fr("Récupération de la liste des mises à jour..."));
    const std::vector<std::string> lines = splitLines(reply);
    keepReplyCopy(model, platform::joinPath(ctx.programFolder, "test.txt"), joinCrLfLines(lines));

    // Checked whole before anything is applied, so that a reply the run cannot use leaves the
    // database as it was (and SETUP.MAJ too: the service's answer was not understood).
    ctx.signedPackages.reset();
    if (const auto fault = replyRefusal(ctx, reply, lines, credentials)) {
        // Not the end panel's thanks: nothing was installed.
        model.log(*fault);
        model.log(fr("Aucune mise à jour n'a été installée. Fermeture dans ") + closeDelayText() + ".");
        view.setGaugeProgress(GaugeId::CurrentFile, 0);
        view.startCloseTimer();
        return ReplyOutcome::Refused;
    }

    ctx.blockedReplyStatements = 0;
    ctx.packageResults.clear();
    ctx.refusedStatements = 0;
    ctx.refusalMessages.clear();
    applySettingsAndStatements(ctx, lines[0], lines[1]);
    selectPendingPackages(ctx, lines);

    if (model.tmem.rowCount() > 0)
        return ReplyOutcome::PackagesPending;
    endWithoutPackages(view);
    model.log(fr("Tous vos fichiers sont à date!"));
    view.startCloseTimer();
    if (ctx.blockedReplyStatements > 0) {
        model.log(notStampedLine());
        return ReplyOutcome::UpToDate;
    }
    writeSetupStamp(model, "update setup set maj =" + Quoted(DateTimeText(now())));
    return ReplyOutcome::UpToDate;
}

} // namespace halvio
