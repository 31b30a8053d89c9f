// A database script stopped part-way, in every way a run can stop inside it, then run again: each
// statement's effect is there exactly once, the second run resumes after the last line the first
// committed, and what the first left undone is neither logged as refused nor lost.
#include "FirebirdClient.h"
#include "FirebirdFixtures.h"
#include "Fonction.h"
#include "InstallFixture.h"
#include "LockConflictWait.h"
#include "PackageFailure.h"
#include "PackageInstaller.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

using namespace halvio;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDates = "2024.03.04 05:06:07";

// Line 1 adds a table (a DDL statement, carried out by the server at the commit), line 2 is empty,
// line 3 is refused (no such table), line 4 adds a counter row in MD; from line 5 on, each fifth line
// adds one to the counter and the others insert a row of their own: both show how many times each
// statement took effect.
constexpr int kBodyLines = 30;
constexpr int kFirstBodyLine = 5;
constexpr int kLines = kFirstBodyLine + kBodyLines - 1;
bool isCounterLine(int line) {
    return line >= kFirstBodyLine && (line - kFirstBodyLine + 1) % 5 == 0;
}
std::vector<std::string> scriptLines() {
    std::vector<std::string> lines{"create table JOURNAL (N integer not null, T varchar(20))", "",
                                   "update nosuchtable set x = 1",
                                   "insert into md (id, actif) values (99, 0)"};
    for (int line = kFirstBodyLine; line <= kLines; ++line)
        lines.push_back(isCounterLine(line) ? "update md set actif = actif + 1 where id = 99"
                                            : "insert into JOURNAL (N, T) values (" + std::to_string(line) +
                                                  ", 'ligne " + std::to_string(line) + "')");
    return lines;
}
std::string script() {
    std::string text;
    for (const std::string& line : scriptLines())
        text += line + "\r\n";
    return text;
}
// The last line before `line` that holds a statement: empty lines are done with the next statement.
int lastStatementBefore(int line) {
    const std::vector<std::string> lines = scriptLines();
    for (int before = line - 1; before > 0; --before) {
        if (!lines[static_cast<size_t>(before - 1)].empty())
            return before;
    }
    return 0;
}

// Stops the first run, the way the run would stop, when the line's turn comes.
enum class Stop {
    Abandoned,      // the process ends between two lines ("Abandonner"): nothing more is sent
    ConnectionLost, // the server cuts the connection before the line runs
    HeldRecord,     // another workstation holds the record the line changes, past the wait
};

struct StopCase {
    Stop stop;
    int line;
    const char* what;
};

std::string stopCaseName(const ::testing::TestParamInfo<StopCase>& info) {
    const char* const kinds[] = {"Abandoned", "ConnectionLost", "HeldRecord"};
    return std::string(kinds[static_cast<int>(info.param.stop)]) + "AtLine" + std::to_string(info.param.line);
}

class ScriptResume : public test::InstallFixture, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override {
        addPackage("SQL_JOURNAL", "Journal", kDates);
        model.tmem.first();
        model.lockConflictWait = 1s;
    }

    // The first run, stopped as the case says; returns how it ended.
    std::string firstRun(const StopCase& c) {
        std::optional<test::OtherConnection> holder;
        view.onProcessMessages = [&] {
            if (view.gaugeProgress(GaugeId::CurrentFile) != c.line - 1)
                return;
            if (c.stop == Stop::Abandoned)
                throw Abandoned();
            if (c.stop == Stop::ConnectionLost)
                sql("delete from mon$attachments where mon$attachment_id <> current_connection");
            if (c.stop == Stop::HeldRecord && !holder) {
                // The clinic program has the counter row in editing.
                holder.emplace(clinic.name(), clinic.password());
                holder->execute("update md set titre = 'autre poste' where id = 99");
            }
        };
        std::string ending = "completed";
        try {
            model.IB.open();
            runScriptPackage(model, script());
        } catch (const Abandoned&) {
            ending = "abandoned";
        } catch (const PackageFailure& failure) {
            ending = failure.notice();
        } catch (const LockConflictTimeout&) {
            ending = "locked";
        }
        view.onProcessMessages = nullptr;
        if (holder)
            holder->rollback();
        // The process is gone: the server drops its connection and whatever it had not committed.
        try {
            if (model.IBTransaction1.isActive())
                model.IBTransaction1.rollback();
        } catch (const platform::DatabaseError&) {
        }
        model.IB.attachment().detach();
        return ending;
    }

    // What the statements of the lines up to `done` leave when each took effect once: the rows of
    // JOURNAL ("N|T") and the counter.
    static std::pair<std::vector<std::string>, std::string> effectOfLines(int done) {
        std::vector<std::string> rows;
        int counter = 0;
        for (int line = kFirstBodyLine; line <= done; ++line) {
            if (isCounterLine(line))
                ++counter;
            else
                rows.push_back(std::to_string(line) + "|ligne " + std::to_string(line));
        }
        return {rows, done >= 4 ? std::to_string(counter) : "<none>"};
    }
    std::pair<std::vector<std::string>, std::string> effect() const {
        std::vector<std::string> rows;
        if (sqlValue("select count(*) from rdb$relations where rdb$relation_name = 'JOURNAL'") == "1") {
            for (const auto& row : clinic.query("select N, T from JOURNAL order by N, T"))
                rows.push_back(row[0] + "|" + row[1]);
        }
        return {rows, sqlValue("select actif from md where id = 99")};
    }
    std::string progressLine() const {
        return sqlValue(std::string("select LIGNE from MAJ_SCRIPT where NOM = 'SQL_JOURNAL' and DATES = ") +
                        Quoted(kDates));
    }
    size_t refusals() const {
        const auto lines = view.logUtf8();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Instruction refusée par le serveur", 0) == 0;
        }));
    }

    struct Abandoned {};
};

TEST_P(ScriptResume, EveryStatementTakesEffectOnceAndTheNextRunResumesAfterTheLastCommittedLine) {
    const StopCase c = GetParam();

    const std::string ending = firstRun(c);
    const std::map<Stop, std::string> endings{
        {Stop::Abandoned, "abandoned"},
        {Stop::ConnectionLost, scriptConnectionLostNotice("SQL_JOURNAL", c.line)},
        {Stop::HeldRecord, "locked"}};
    EXPECT_EQ(ending, endings.at(c.stop));
    // Every line before the stop is done, and its effect is there once; nothing of the others.
    const int doneByFirst = lastStatementBefore(c.line);
    EXPECT_EQ(progressLine(), std::to_string(doneByFirst));
    EXPECT_EQ(effect(), effectOfLines(doneByFirst));
    // Lines that did not run are not taken for refused ones.
    EXPECT_EQ(refusals(), c.line > 3 ? 1u : 0u) << testing::PrintToString(view.logUtf8());
    EXPECT_EQ(sqlValue("select count(*) from maj"), "0");

    view.log.clear();
    model.IB.open();
    runScriptPackage(model, script());
    model.IB.close();

    EXPECT_EQ(effect(), effectOfLines(kLines));
    EXPECT_EQ(progressLine(), std::to_string(kLines));
    EXPECT_EQ(model.tmem.current().etat, fr("Installé"));
    const auto lines = view.logUtf8();
    ASSERT_FALSE(lines.empty());
    if (doneByFirst > 0) {
        EXPECT_EQ(lines.front(), "Reprise du script SQL_JOURNAL à l'instruction " +
                                     std::to_string(doneByFirst + 1) + " (lignes 1 à " +
                                     std::to_string(doneByFirst) +
                                     " traitées lors d'une mise à jour précédente).");
    }
    // The refused line is refused once in all, by whichever run reached it.
    EXPECT_EQ(refusals() + (c.line > 3 ? 1u : 0u), 1u) << testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(StopPoints, ScriptResume,
                         ::testing::Values(StopCase{Stop::Abandoned, 2, "right after the DDL line"},
                                           StopCase{Stop::Abandoned, 4, "after the refused line"},
                                           StopCase{Stop::Abandoned, 17, "in the middle"},
                                           StopCase{Stop::Abandoned, kLines, "before the last line"},
                                           StopCase{Stop::ConnectionLost, 3, "on the refused line"},
                                           StopCase{Stop::ConnectionLost, 4, "on the counter's insert"},
                                           StopCase{Stop::ConnectionLost, 9, "on a counter line"},
                                           StopCase{Stop::ConnectionLost, 18, "in the middle"},
                                           StopCase{Stop::ConnectionLost, kLines, "on the last line"},
                                           StopCase{Stop::HeldRecord, 9, "on the first counter line"},
                                           StopCase{Stop::HeldRecord, 24, "in the middle"},
                                           StopCase{Stop::HeldRecord, kLines, "on the last line"}),
                         stopCaseName);

class ScriptRecord : public test::InstallFixture {
protected:
    void SetUp() override {
        addPackage("SQL_JOURNAL", "Journal", kDates);
        model.tmem.first();
    }
};

TEST_F(ScriptRecord, AScriptCompletedButNotRecordedRunsNoLineAgain) {
    model.IB.open();
    runScriptPackage(model, script());
    // The record in MAJ never came (the run stopped between the last line and the record).
    model.IB.close();
    view.log.clear();

    model.IB.open();
    const std::string content = script();
    runScriptPackage(model, content);
    recordPackage(model, "SQL_JOURNAL", "Journal", kDates, content);

    EXPECT_EQ(sqlValue("select count(*) || '/' || count(distinct N) from JOURNAL"), "24/24");
    EXPECT_EQ(sqlValue("select actif from md where id = 99"), "6");
    EXPECT_EQ(view.logUtf8(), std::vector<std::string>{"Script SQL_JOURNAL déjà exécuté en entier lors d'une "
                                                       "mise à jour précédente : aucune instruction n'est "
                                                       "reprise."});
    EXPECT_EQ(majRows().size(), 1u);
}

TEST_F(ScriptRecord, ANewerVersionOfTheScriptRunsFromItsFirstLine) {
    model.IB.open();
    runScriptPackage(model, "insert into md (id) values (1)\r\ninsert into md (id) values (2)\r\n");
    model.tmem.edit();
    model.tmem.setDates("2024.03.05 00:00:00");
    model.tmem.post();
    runScriptPackage(model, "insert into md (id) values (3)\r\ninsert into md (id) values (4)\r\n");
    EXPECT_EQ(sqlValue("select list(id, ',') from (select id from md order by id)"), "1,2,3,4");
    EXPECT_EQ(clinic.query("select NOM, DATES, LIGNE from MAJ_SCRIPT order by DATES"),
              (std::vector<std::vector<std::string>>{{"SQL_JOURNAL", kDates, "2"},
                                                     {"SQL_JOURNAL", "2024.03.05 00:00:00", "2"}}));
}

TEST_F(ScriptRecord, ADdlStatementRefusedAtItsCommitIsPassedOverWithItsLineAndTheScriptGoesOn) {
    // A unique index over duplicate values is refused only when the server carries it out, at the commit.
    sql("insert into md (id, titre) values (1, 'Dr')");
    sql("insert into md (id, titre) values (2, 'Dr')");
    model.IB.open();
    runScriptPackage(model,
                     "create unique index MD_TITRE on md (titre)\r\ninsert into md (id) values (3)\r\n");
    EXPECT_EQ(sqlValue("select count(*) from rdb$indices where rdb$index_name = 'MD_TITRE'"), "0");
    EXPECT_EQ(sqlValue("select count(*) from md"), "3");
    EXPECT_EQ(sqlValue("select LIGNE from MAJ_SCRIPT"), "2");
    const auto lines = view.logUtf8();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "Instruction refusée par le serveur, ignorée : create unique index MD_TITRE on md (titre)");
    EXPECT_FALSE(model.IBTransaction1.isActive());
}

TEST_F(ScriptRecord, ALineThatEndsTheTransactionItselfIsDoneLikeAnother) {
    model.IB.open();
    runScriptPackage(model, "insert into md (id) values (1)\r\ncommit\r\ninsert into md (id) values (2)\r\n"
                            "rollback\r\ninsert into md (id) values (3)\r\n");
    EXPECT_EQ(sqlValue("select list(id, ',') from (select id from md order by id)"), "1,2,3");
    EXPECT_EQ(sqlValue("select LIGNE from MAJ_SCRIPT"), "5");
    EXPECT_EQ(model.tmem.current().etat, fr("Installé"));
}

} // namespace
