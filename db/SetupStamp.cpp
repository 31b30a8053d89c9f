/*
 * Runs the SETUP stamp statement on IBTransaction1, retrying lock conflicts for
 * model.lockConflictWait; a timeout is logged with the statement and gives false, any other error
 * propagates.
 */
#include "SetupStamp.h"

#include "LockConflictWait.h"
#include "Model.h"
#include "Windows1252.h"

namespace halvio {

bool writeSetupStamp(Model& model, std::string_view stampSql) {
    try {
        retryOnLockConflict(model.IBTransaction1, model.view(), model.lockConflictWait, [&] {
            model.EnsureTransaction();
            model.IBSQL1.close();
            model.ExecSqlCommit(stampSql);
        });
        return true;
    } catch (const LockConflictTimeout& error) {
        model.log(fr("Date de mise à jour non inscrite, SETUP est verrouillé par un autre poste : ") +
                  std::string(stampSql));
        model.logError(error);
        return false;
    }
}

} // namespace halvio
