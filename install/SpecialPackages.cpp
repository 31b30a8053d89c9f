/*
 * Maps a package name to its special handling and carries that handling out in two phases around
 * the recording of the package. prepareSpecialPackage runs before the package is recorded: it
 * checks a MAJ_KLISO content, writes a program file into the "update" subfolder of the program
 * folder, or runs the DIAG migration. It turns system and migration failures into a
 * PackageFailure, so the package stays unrecorded. handleSpecialPackage runs after recording: it
 * tells the workstations for HALVIO or starts the updater's replacement for MAJ_KLISO, and reports
 * whether the transfer must end.
 */
#include "SpecialPackages.h"

#include "DiagMigration.h"
#include "Files.h"
#include "Fonction.h"
#include "Model.h"
#include "PackageFailure.h"
#include "ProgramPath.h"
#include "RunContext.h"
#include "SelfUpdate.h"
#include "SystemError.h"
#include "WorkstationNotifier.h"

#include <exception>

namespace halvio {

SpecialPackage specialPackageOf(std::string_view packageName) {
    const std::string name = Trimmed(packageName);
    if (name == "UPDATEDIAG")
        return SpecialPackage::UpdateDiag;
    if (name == "HALVIO")
        return SpecialPackage::Halvio;
    if (name == "HHALVIO")
        return SpecialPackage::HHalvio;
    // HALVIO26 and HALVIO27 share one handling, so both write halvio26.exe.
    if (name == "HALVIO26" || name == "HALVIO27")
        return SpecialPackage::Halvio26;
    if (name == "MAJ_KLISO")
        return SpecialPackage::MajKliso;
    return SpecialPackage::None;
}

std::string programFileNameOf(SpecialPackage package) {
    switch (package) {
    case SpecialPackage::Halvio:
        return "halvio.exe";
    case SpecialPackage::HHalvio:
        return "hhalvio.exe";
    case SpecialPackage::Halvio26:
        return "halvio26.exe";
    // There is no default, so each enumerator is handled here; these three write no file and reach
    // the empty name below.
    case SpecialPackage::None:
    case SpecialPackage::UpdateDiag:
    case SpecialPackage::MajKliso:
        break;
    }
    return {};
}

PreparedPackage prepareSpecialPackage(RunContext& context, std::string_view content) {
    const SpecialPackage package = specialPackageOf(context.model.tmem.current().NOM);
    // The updater check runs before anything is written, so a refused content leaves no file
    // behind; toRecord false lets the run go on without recording it.
    if (package == SpecialPackage::MajKliso) {
        if (const auto fault = newUpdaterFault(content)) {
            refuseNewUpdater(context, *fault);
            return {package, false};
        }
    }
    const std::string programFile = programFileNameOf(package);
    if (!programFile.empty()) {
        const std::string path =
            platform::joinPath(platform::joinPath(context.programFolder, "update"), programFile);
        try {
            platform::replaceFileAtomically(path, content);
        } catch (const platform::SystemError& error) {
            // The notice names the full path of the file that could not be written.
            throw PackageFailure(error, fileNotSavedNotice(path));
        }
    }
    if (package == SpecialPackage::UpdateDiag) {
        try {
            diag(context);
        } catch (const std::exception& error) {
            throw PackageFailure(error, diagNotCompletedNotice());
        }
    }
    return {package, true};
}

SpecialHandlingOutcome handleSpecialPackage(RunContext& context, SpecialPackage package,
                                            std::string_view content) {
    SpecialHandlingOutcome outcome;
    switch (package) {
    case SpecialPackage::Halvio:
        // Only HALVIO tells the workstations; HHALVIO and HALVIO26 were fully handled when they
        // were prepared.
        notifyWorkstations(context.model, context.httplocal);
        break;
    case SpecialPackage::MajKliso:
        outcome.endsTransfer = replaceUpdaterDuringInstall(context, content);
        break;
    case SpecialPackage::None:
    case SpecialPackage::UpdateDiag:
    case SpecialPackage::HHalvio:
    case SpecialPackage::Halvio26:
        break;
    }
    return outcome;
}

} // namespace halvio
