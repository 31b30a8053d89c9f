/*
 * Wraps the installation lock's acquire and confirm calls and ends the transfer through
 * endTransferUninstalled when the lock or a record cannot be had. Each such end carries a French
 * log line and a French notice for the user. installedMeanwhile checks MAJ again for a row just
 * before it is installed.
 */
#include "TransferLock.h"

#include "EndNotice.h"
#include "Fonction.h"
#include "InstallationLock.h"
#include "LockConflictWait.h"
#include "Model.h"
#include "PackageListReply.h"
#include "PackageOffers.h"
#include "ReplyGrammar.h"
#include "RunContext.h"
#include "RunView.h"
#include "Windows1252.h"

namespace halvio {

bool takeInstallationLock(RunContext& run, InstallationLock& lock, EndNotice& notice) {
    if (lock.acquire(run.view))
        return true;
    endTransferUninstalled(
        run, fr("L'autre installation n'est pas terminée : aucune mise à jour n'a été installée."),
        fr("Une mise à jour est en cours sur un autre poste. Réessayer plus tard."), notice);
    return false;
}

bool installedMeanwhile(Model& model, const PackageRow& row) {
    model.IB.open();
    // Remembers whether this call starts IBTransaction1, so only a transaction it started is
    // rolled back and a caller's active one is left as it was.
    const bool started = !model.IBTransaction1.isActive();
    model.EnsureTransaction();
    // The row's DATES is trimmed and its name mapped through recordName before the comparison used
    // by the package list.
    const bool pending = isPending(installedDates(model, recordName(row.NOM)), Trimmed(row.DATES));
    model.IBSQL1.close();
    if (started)
        model.IBTransaction1.rollback();
    if (!pending)
        model.log(Trimmed(row.NOM) + fr(" : déjà installé par un autre poste, passé."));
    return !pending;
}

bool keepInstallationLock(RunContext& run, InstallationLock& lock, EndNotice& notice) {
    if (lock.confirm())
        return true;
    endTransferUninstalled(run, fr("Le verrou d'installation a été perdu : la mise à jour est interrompue."),
                           fr("La mise à jour a été interrompue. Réessayer plus tard."), notice);
    return false;
}

void endRunOnLockedRecord(RunContext& run, const LockConflictTimeout& error, EndNotice& notice) {
    endTransferUninstalled(run, error.what(),
                           fr("Des données sont verrouillées par un autre poste. Réessayer plus tard."),
                           notice);
}

} // namespace halvio
