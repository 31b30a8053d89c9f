#pragma once
// Where a database script package stands in the clinic database, so that each of its statements is
// applied exactly once whatever ends a run part-way (the user's "Abandonner", a killed process, a
// server that goes away, a record held too long): each statement commits in one transaction with
// the number of its line, and the next run resumes at the line after it. The table MAJ_SCRIPT is
// created when missing, and keeps a row per script, keyed as the package list names it:
//
//   NOM    VARCHAR(100) NOT NULL  the package name, trimmed (MAJ.NOM's width)
//   DATES  VARCHAR(20) NOT NULL   the package's publication date text, trimmed (MAJ.DATES's width):
//                                 a new version of a script is a new row, started from its first line
//   LIGNE  INTEGER NOT NULL       the number of the last line done (applied, or refused by the server
//                                 and passed over); 0 before the first. Empty lines are done with the
//                                 next statement, so that a run that ends on them repeats nothing.
//   FAIT   TIMESTAMP              when LIGNE was last written, on the server's clock, for support
//   primary key (NOM, DATES)
//
// A script whose last statement is done but whose package was not recorded in MAJ has nothing left
// to run: the next run records it without applying a line again. The rows stay once the package is
// recorded, as a history of what ran (deleting a MAJ row to make a script run again therefore
// requires deleting its MAJ_SCRIPT row too).

#include <chrono>
#include <string>

namespace halvio {

class RunView;
class SqlStatement;

class ScriptProgress {
public:
    // statement: the statement object of the transaction in which the script's lines run (IBSQL1);
    // its text is replaced by each of the progress's own statements.
    ScriptProgress(SqlStatement& statement, RunView& view, std::chrono::milliseconds lockWait,
                   std::string nom, std::string dates);

    // Creates the table when missing and reads the script's row, inserting it (at line 0) when there
    // is none; commits. Returns the number of the last line done. Another connection's lock on the row
    // is waited for up to lockWait (then LockConflictTimeout); other errors propagate, rolled back.
    int open();

    // Writes `line` as the last line done, in the statement's transaction, which must be active;
    // commits nothing: the caller commits it with the line's own statement.
    void markDone(int line);

private:
    std::string keyCondition() const;

    SqlStatement& m_statement;
    RunView& m_view;
    std::chrono::milliseconds m_lockWait;
    std::string m_nom;
    std::string m_dates;
};

} // namespace halvio
