/*
 * Keeps a script package's resume point in MAJ_SCRIPT. open() ensures the table, then reads or
 * inserts the row for the name and date under retryOnLockConflict and commits, while markDone()
 * updates that row inside the caller's transaction without committing. Both go through the one
 * SqlStatement passed in, replacing its text, so the caller must set its own statement's text
 * again after them.
 */
#include "ScriptProgress.h"

#include "FirebirdClient.h"
#include "Fonction.h"
#include "LockConflictWait.h"
#include "SchemaAddition.h"
#include "SqlStatement.h"

namespace halvio {

namespace {

constexpr const char* kTablePresence =
    "select count(*) from rdb$relations where rdb$relation_name = 'MAJ_SCRIPT'";
constexpr const char* kCreateTable =
    "create table MAJ_SCRIPT (NOM varchar(100) not null, DATES varchar(20) not null, "
    "LIGNE integer not null, FAIT timestamp, primary key (NOM, DATES))";

} // namespace

ScriptProgress::ScriptProgress(SqlStatement& statement, RunView& view, std::chrono::milliseconds lockWait,
                               std::string nom, std::string dates)
    : m_statement(statement), m_view(view), m_lockWait(lockWait), m_nom(std::move(nom)),
      m_dates(std::move(dates)) {}

std::string ScriptProgress::keyCondition() const {
    return " where NOM = " + Quoted(m_nom) + " and DATES = " + Quoted(m_dates);
}

int ScriptProgress::open() {
    addUnlessPresent(m_statement, m_view, m_lockWait, kTablePresence, kCreateTable);
    Transaction& transaction = m_statement.transaction();
    int done = 0;
    try {
        // The attempt starts the transaction itself because a retry rolls back between tries; done
        // is assigned on every try, so a retried read never keeps an earlier value.
        retryOnLockConflict(transaction, m_view, m_lockWait, [&] {
            if (!transaction.isActive())
                transaction.start();
            m_statement.setSql("select LIGNE from MAJ_SCRIPT" + keyCondition());
            m_statement.execute();
            const bool known = !m_statement.eof();
            done = known ? static_cast<int>(m_statement.integer(size_t{0})) : 0;
            m_statement.close();
            if (!known) {
                m_statement.setSql("insert into MAJ_SCRIPT (NOM, DATES, LIGNE, FAIT) values (" +
                                   Quoted(m_nom) + ", " + Quoted(m_dates) + ", 0, current_timestamp)");
                m_statement.execute();
            }
            transaction.commit();
        });
    } catch (...) {
        // Rollback errors are swallowed so that the error that ended open() is the one rethrown.
        try {
            if (transaction.isActive())
                transaction.rollback();
        } catch (const platform::DatabaseError&) {
            // A connection that is gone has nothing left to roll back: the first error tells why.
        }
        throw;
    }
    return done;
}

void ScriptProgress::markDone(int line) {
    // One row by its key, once per line of the script: in one exchange, on the calling thread.
    m_statement.setSql("update MAJ_SCRIPT set LIGNE = " + std::to_string(line) +
                       ", FAIT = current_timestamp" + keyCondition());
    // Once open() has committed the row, the key condition matches exactly that row; the update
    // stays uncommitted until the caller commits its line's statement.
    m_statement.executeSingleRow();
}

} // namespace halvio
