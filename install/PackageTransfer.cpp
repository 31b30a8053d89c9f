#include "PackageTransfer.h"

#include "EndNotice.h"
#include "FileReplacement.h"
#include "Files.h"
#include "FirebirdClient.h"
#include "Fonction.h"
#include "InstallationLock.h"
#include "LockConflictWait.h"
#include "Model.h"
#include "PackageDownload.h"
#include "PackageFailure.h"
#include "PackageInstaller.h"
#include "PackageListReply.h"
#include "PackageNames.h"
#include "PackageResults.h"
#include "PackageVerification.h"
#include "ProgramPath.h"
#include "ReplacementTemporaries.h"
#include "RunContext.h"
#include "RunView.h"
#include "ShownText.h"
#include "SpecialPackages.h"
#include "SystemError.h"
#include "TransferLock.h"
#include "Windows1252.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <vector>

namespace halvio {

namespace {

enum class PackageOutcome { Done, RunEnded };

void closeClinicDatabase(Model& model) {
    if (model.IBTransaction1.isActive())
        model.IBTransaction1.rollback();
    model.IB.close();
}

// The end of the run after a package file could not be fetched or saved: what the user is told
// goes into `notice`, shown once the installation lock is released.
void endRunAfterFailedDownload(RunContext& run, const std::string& fileName, const std::exception& error,
                               EndNotice& notice) {
    run.model.tmem.post();
    notice.boxes.push_back(
        {fr("Le fichier ") + fileName + fr(" n'a pas pu être téléchargé ou enregistré."), error.what()});
    run.model.log(fr("Impossible de récupérer le fichier"));
    run.logForSupport(fileName + fr(" : échec, ") + error.what());
    notice.form = fr("Impossible de récupérer le fichier! Réessayer plus tard.");
}

// The end of the run after a package step failed once its file had arrived: the package is not
// recorded, the clinic database is left without a transaction, and the window closes unstamped.
void endRunAfterFailedPackage(RunContext& run, const std::string& nom, const PackageFailure& failure,
                              EndNotice& notice) {
    run.model.tmem.post();
    notice.boxes.push_back({fr("Le paquet ") + nom + fr(" n'a pas pu être installé."), failure.what()});
    run.model.log(failure.what());
    run.model.log(failure.notice());
    notice.form = failure.notice();
    try {
        closeClinicDatabase(run.model);
    } catch (const platform::DatabaseError& error) {
        // The package failed because the connection was lost: the handles are given up all the
        // same, and the server has rolled back what they held.
        run.model.logError(error);
    }
}

[[noreturn]] void packageFileNotSaved(const std::string& packagePath, const platform::SystemError& error) {
    throw PackageFailure(error, fileNotSavedNotice(packagePath));
}

// The package file, written while it arrives into the package's partial file and given its name only
// once it is whole and checked: a failed download, a file that is not the one the vendor signed, a
// full disk or a refused write leave the previous file whole. A download cut short (a host failing,
// "Abandonner", the program killed) keeps its partial file and resume record for the next attempt
// when the host gave what a range request needs; nothing else is left beside the file. A file that
// fails its check after it continued kept bytes is fetched once more from its first byte before the
// package fails. The file lives until it is unpacked, moments later, and is then deleted: it is not
// forced to the disk (what it installs is, and a crash before the record makes the next run download
// it again). False when the download failed (the run has ended); throws PackageFailure, after
// "Tentative de sauver sur", when it could not be saved.
bool fetchPackageFile(RunContext& run, const std::string& nom, const std::string& updateFolder,
                      const std::string& fileName, const std::string& packagePath, EndNotice& notice,
                      PackageResultNote& result) {
    Model& model = run.model;
    const std::string savingLine = "Tentative de sauver sur " + packagePath;
    const std::string dates = Trimmed(model.tmem.current().DATES);
    const std::string recordPath = platform::joinPath(updateFolder, resumeRecordFileName(nom, dates));
    std::optional<platform::FileReplacement> file;
    try {
        file.emplace(packagePath, platform::joinPath(updateFolder, partialFileName(nom, dates)),
                     platform::Durability::Cached);
    } catch (const platform::SystemError& error) {
        model.log(savingLine);
        packageFileNotSaved(packagePath, error);
    }
    const auto discard = [&] {
        file->discard();
        platform::deleteFile(recordPath);
    };
    // However the download ends short of the commit (an exception of the window's too), bytes are
    // kept only when their record lets a later attempt continue them.
    struct KeptOnlyWhenResumable {
        platform::FileReplacement& file;
        const std::string& recordPath;
        bool done = false;
        ~KeptOnlyWhenResumable() {
            if (!done && (file.size() == 0 || !platform::fileExists(recordPath))) {
                file.discard();
                platform::deleteFile(recordPath);
            }
        }
    } keptOnlyWhenResumable{*file, recordPath};

    PackageFileDigest digest(run);
    try {
        DownloadedPackage downloaded = downloadPackage(run, fileName, *file, recordPath, digest, notice);
        try {
            verifyWholePackageFile(run, nom, digest, downloaded.announcedLength);
        } catch (const PackageVerificationError&) {
            if (!downloaded.continued)
                throw;
            // The kept part may be what differs (a file changed under the same validator, a disk that
            // lost bytes): the whole file once more, from its first byte.
            try {
                file->restart();
            } catch (const platform::SystemError& error) {
                throw PackageFileNotWritten{error};
            }
            platform::deleteFile(recordPath);
            digest.restart();
            downloaded = downloadPackage(run, fileName, *file, recordPath, digest, notice);
            verifyWholePackageFile(run, nom, digest, downloaded.announcedLength);
        }
    } catch (const PackageFileNotWritten& failure) {
        discard();
        model.log(savingLine);
        packageFileNotSaved(packagePath, failure.cause);
    } catch (const PackageVerificationError& error) {
        result = {PackageResult::Failed, "download", error.what(), file->size()};
        discard();
        endRunAfterFailedDownload(run, fileName, error, notice);
        return false;
    } catch (const std::exception& error) {
        result = {PackageResult::Failed, "download", error.what(), file->size()};
        endRunAfterFailedDownload(run, fileName, error, notice);
        return false;
    }
    result.bytes = file->size();
    model.log(savingLine);
    try {
        file->commit(run.paintAndTimers);
    } catch (const platform::SystemError& error) {
        discard();
        packageFileNotSaved(packagePath, error);
    }
    keptOnlyWhenResumable.done = true;
    platform::deleteFile(recordPath);
    model.log(fr("Fichier sauvé"));
    return true;
}

// Unpacking, the steps that must be complete before the record, the record, then the steps after it.
PackageOutcome installPackage(RunContext& run, const std::string& packagePath, const std::string& fileName,
                              const std::string& record, EndNotice& notice, bool& handedOver,
                              PackageResultNote& result) {
    Model& model = run.model;
    std::string content;
    PreparedPackage prepared;
    try {
        content = unpackAndRun(run, packagePath, fileName);
        prepared = prepareSpecialPackage(run, content);
    } catch (const PackageFailure& failure) {
        result.result = PackageResult::Failed;
        result.category = "install";
        result.cause = failure.what();
        endRunAfterFailedPackage(run, Trimmed(model.tmem.current().NOM), failure, notice);
        return PackageOutcome::RunEnded;
    }
    result.result = prepared.toRecord ? PackageResult::Installed : PackageResult::Refused;
    if (prepared.toRecord) {
        const PackageRow& row = model.tmem.current();
        recordPackage(model, record, Trimmed(row.DESCRIPTION), Trimmed(row.DATES), content);
        if (handleSpecialPackage(run, prepared.special, content).endsTransfer) {
            handedOver = true;
            return PackageOutcome::RunEnded;
        }
    }

    content.clear();
    content.shrink_to_fit();
    run.view.repaintNow();
    closeClinicDatabase(model);
    return PackageOutcome::Done;
}

PackageOutcome transferPackage(RunContext& run, const std::string& updateFolder, EndNotice& notice,
                               bool& handedOver) {
    Model& model = run.model;
    RunView& view = run.view;
    PackageTable& tmem = model.tmem;
    const std::string nom = Trimmed(tmem.current().NOM);

    model.log("Transfert de " + nom);
    const std::string record = recordName(nom);
    view.setGaugeMinimum(GaugeId::CurrentFile, 0);
    const std::string fileName = packageFileName(nom);
    const std::string packagePath = platform::joinPath(updateFolder, fileName);

    tmem.edit();
    tmem.setEtat("Transfer.");
    view.repaintNow();

    // What the vendor learns of this package, noted however the step ends.
    const auto started = std::chrono::steady_clock::now();
    const std::string dates = tmem.current().DATES;
    PackageResultNote result{PackageResult::NotReached};
    struct NoteAtEnd {
        RunContext& run;
        const std::string& nom;
        const std::string& dates;
        PackageResultNote& result;
        std::chrono::steady_clock::time_point started;
        ~NoteAtEnd() {
            result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            notePackageResult(run, nom, dates, result);
        }
    } noteAtEnd{run, nom, dates, result, started};

    try {
        if (!fetchPackageFile(run, nom, updateFolder, fileName, packagePath, notice, result))
            return PackageOutcome::RunEnded;
    } catch (const PackageFailure& failure) {
        result.result = PackageResult::Failed;
        result.category = "save";
        result.cause = failure.what();
        endRunAfterFailedPackage(run, nom, failure, notice);
        return PackageOutcome::RunEnded;
    }
    const std::int64_t total = std::int64_t{run.runningTotal} + tmem.current().TAILLE.value_or(0);
    run.runningTotal = static_cast<std::int32_t>(total); // wraps like the 32-bit counter it is

    tmem.setPc(100);
    model.SetPackageState("Transmis");
    try {
        return installPackage(run, packagePath, fileName, record, notice, handedOver, result);
    } catch (const LockConflictTimeout& error) {
        result = {PackageResult::Failed, "locked", error.what(), result.bytes};
        throw;
    }
}

// Whether the transfer passes over tmem's current row: a row appended during the run that holds no
// package, a name that is no plain file name (logged), or a package another workstation installed
// meanwhile.
bool passesOverRow(RunContext& run, bool appendedDuringRun) {
    Model& model = run.model;
    const std::string nom = Trimmed(model.tmem.current().NOM);
    if (appendedDuringRun && nom.empty())
        return true;
    if (!isPlainPackageName(nom)) {
        model.log(fr("Paquet ignoré, nom de fichier invalide : \"") + withControlsShown(nom) + "\"");
        return true;
    }
    if (!installedMeanwhile(model, model.tmem.current()))
        return false;
    notePackageResult(run, nom, model.tmem.current().DATES, {PackageResult::InstalledElsewhere});
    return true;
}

} // namespace

void endAfterTransfer(RunContext& run) {
    run.model.log(fr("Mise à jour terminer. fermeture dans ") + closeDelayText() + ".");
    run.view.setPanelVisible(PanelId::EndPanel, true);
    run.view.startCloseTimer();
}

namespace {
// Creates the update folder when missing. A program folder that cannot be written ends the run
// with the cause in French: nothing can be installed there.
bool prepareUpdateFolder(RunContext& run, const std::string& updateFolder, EndNotice& notice) {
    try {
        if (!platform::folderExists(updateFolder))
            platform::createFolder(updateFolder);
        return true;
    } catch (const std::exception& error) {
        endTransferUninstalled(run,
                               fr("Impossible de créer le dossier ") + updateFolder + " : " + error.what(),
                               programFolderNotWritableNotice(run.programFolder), notice);
        return false;
    }
}

// The partial files and resume records that the offered packages may continue.
std::vector<std::string> offeredPartialNames(const PackageTable& tmem) {
    std::vector<std::string> names;
    for (size_t i = 0; i < tmem.rowCount(); ++i) {
        const PackageRow& row = tmem.row(i);
        const std::string nom = Trimmed(row.NOM);
        if (!isPlainPackageName(nom))
            continue;
        names.push_back(partialFileName(nom, Trimmed(row.DATES)));
        names.push_back(resumeRecordFileName(nom, Trimmed(row.DATES)));
    }
    return names;
}

// The transfer under the installation lock, held until it returns, whichever way: one installation
// per clinic at a time. Returns what a failed transfer tells the user, nothing when it completed or
// handed over to the copy tool (handedOver set).
std::optional<EndNotice> transferUnderLock(RunContext& run, bool& handedOver) {
    Model& model = run.model;
    RunView& view = run.view;
    PackageTable& tmem = model.tmem;

    InstallationLock lock(model.IB, model.installationLock);
    lock.setIdle(run.paintAndTimers);
    EndNotice notice;
    if (!takeInstallationLock(run, lock, notice))
        return notice;

    tmem.first();
    run.runningTotal = 0;
    const std::string updateFolder = platform::joinPath(run.programFolder, "update");
    if (!prepareUpdateFolder(run, updateFolder, notice))
        return notice;
    // What earlier runs left when they never ended (a crash, "Abandonner" while a package arrived):
    // nothing else replaces files there while this workstation holds the installation lock.
    for (const std::string& name : platform::removeReplacementTemporaries(updateFolder))
        model.log(fr("Fichier temporaire d'une mise à jour interrompue supprimé : ") + name);
    // The partial files of the packages offered now are continued; those of packages no longer
    // offered (published again under another date, withdrawn) will never be.
    for (const std::string& name : removeStalePartialDownloads(updateFolder, offeredPartialNames(tmem)))
        model.log(fr("Fichier temporaire d'une mise à jour interrompue supprimé : ") + name);

    // Rows appended during the run hold no package (the migration's progress row).
    const size_t packageRows = tmem.rowCount();
    while (!tmem.eof()) {
        const size_t index = tmem.currentIndex();
        if (passesOverRow(run, index >= packageRows)) {
            tmem.next();
            continue;
        }
        if (!keepInstallationLock(run, lock, notice))
            return notice;
        try {
            if (transferPackage(run, updateFolder, notice, handedOver) == PackageOutcome::RunEnded)
                return handedOver ? std::nullopt : std::optional<EndNotice>(notice);
        } catch (const LockConflictTimeout& error) {
            endRunOnLockedRecord(run, error, notice);
            return notice;
        }
        tmem.next();
    }

    view.setGaugeProgress(GaugeId::CurrentFile, view.gaugeMaximum(GaugeId::CurrentFile));
    view.setGaugeProgress(GaugeId::AllFiles, view.gaugeMaximum(GaugeId::AllFiles));
    view.repaintNow();
    if (run.blockedReplyStatements > 0) {
        model.log(notStampedLine());
        return std::nullopt;
    }
    stampEndOfRun(model);
    return std::nullopt;
}
} // namespace

TransferOutcome Button3Click(RunContext& run) {
    run.model.log(fr("Tentative de connection à ") + run.hosts.publicWebHost);
    run.model.log("Transfert des fichiers...");
    run.view.repaintNow();
    bool handedOver = false;
    // The lock is released before anything is shown: another workstation may install meanwhile.
    if (const std::optional<EndNotice> notice = transferUnderLock(run, handedOver)) {
        showEndNotice(run, *notice);
        return {TransferOutcome::Result::Failed, notice->form};
    }
    return {handedOver ? TransferOutcome::Result::HandedOver : TransferOutcome::Result::Completed, {}};
}

} // namespace halvio
