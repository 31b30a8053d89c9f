/*
 * Holds the clinic and fax database connections with their transactions, statements and tables,
 * and routes log lines and repaints to the RunView it is built with. IBSQL1 and TSETUP run in
 * IBTransaction1, so EnsureTransaction, ExecSql and ExecSqlCommit all act on that one transaction.
 */
#include "Model.h"

#include "RunView.h"

namespace halvio {

using platform::TransactionOptions;

namespace {
// The width of SETUP.NOM: CHAR(60) in current clinic databases, CHAR(40) in older ones.
constexpr int kSetupNomWidth = 60;
constexpr int kOlderSetupNomWidth = 40;
} // namespace

// IBTransaction4 is a snapshot writing DIAG alone with its own lock wait, unlike the no-wait
// read-committed transactions; the connection names are set in the body, once every member is
// built.
Model::Model(RunView& view)
    : IBTransaction1(IB, TransactionOptions::readCommittedRecVersionNoWait()),
      IBTransaction5(IB, TransactionOptions::readCommittedRecVersionNoWait()),
      IBTransaction4(IB, TransactionOptions::snapshotWritingAlone("DIAG", kDiagLockAttemptSeconds)),
      IBTransaction6(ibfax, TransactionOptions::serverDefault()), IBSQL1(IBTransaction1), ibf(IBTransaction6),
      TSETUP(IBTransaction1), tuser(IBTransaction5, "select * from md"),
      tdiag(IBTransaction4, "select * from diag where id = -1"), m_view(view) {
    IB.setConnectionName(kDefaultClinicDatabase);
    ibfax.setConnectionName(kDefaultFaxDatabase);
}

void Model::EnsureTransaction() {
    if (!IBTransaction1.isActive())
        IBTransaction1.start();
}

void Model::ExecSql(std::string_view sql) {
    IBSQL1.setSql(sql);
    IBSQL1.execute();
}

void Model::ExecSqlCommit(std::string_view sql) {
    ExecSql(sql);
    IBTransaction1.commit();
}

// The 60-wide open is tried first; any failure, not only a width mismatch, leads to one retry at
// 40, and a second failure propagates.
void Model::OpenSetup() {
    if (TSETUP.isOpen())
        return;
    try {
        TSETUP.setNomWidth(kSetupNomWidth);
        TSETUP.open();
    } catch (...) {
        TSETUP.setNomWidth(kOlderSetupNomWidth);
        TSETUP.open();
    }
}

// Posts the new state at once and repaints the window, without waiting for the message loop.
void Model::SetPackageState(std::string_view word) {
    tmem.setEtat(word);
    tmem.post();
    m_view.repaintNow();
}

void Model::log(std::string_view line) {
    m_view.appendLog(line);
}

void Model::logError(const std::exception& error) {
    m_view.appendLog(error.what());
}

} // namespace halvio
