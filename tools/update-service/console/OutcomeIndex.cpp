/*
 * Keeps an SQLite index, in the reports folder, of the outcome files the updaters sent: which
 * files were read, the latest state of each clinic, and the latest state of each package at each
 * clinic. The constructor opens or rebuilds the database and catches up on files not yet listed;
 * add indexes one new file; the const calls answer the pages' queries. Every public call takes
 * m_mutex, and addLocked runs under it inside a transaction its caller opened. An outcome older by
 * (received, sequence) than the stored one is counted but changes nothing else.
 */
#include "OutcomeIndex.h"

#include "OutcomeMessage.h"
#include "OutcomeStore.h"
#include "SqliteDatabase.h"
#include "StoredFile.h"
#include "Windows1252.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace halvio::tools::console {

namespace fs = std::filesystem;

namespace {

// Raised whenever the tables change: an index of another layout is rebuilt from the files.
constexpr int kLayoutVersion = 1;

// fleet_package_by_version serves adoption's lookups by name and date. The partial index serves
// repeatedFailures, whose query repeats its failed_runs >= 2 condition.
constexpr const char* kSchema = R"sql(
CREATE TABLE outcome_file(file TEXT PRIMARY KEY);
CREATE TABLE fleet_clinic(
    code TEXT PRIMARY KEY,
    received TEXT NOT NULL, sequence INTEGER NOT NULL,
    updater TEXT NOT NULL, key TEXT NOT NULL, run TEXT NOT NULL, cause TEXT NOT NULL,
    refused INTEGER NOT NULL, messages TEXT NOT NULL, outcomes INTEGER NOT NULL
);
CREATE TABLE fleet_package(
    code TEXT NOT NULL, name TEXT NOT NULL, date TEXT NOT NULL,
    state TEXT NOT NULL, category TEXT NOT NULL, cause TEXT NOT NULL, failed_runs INTEGER NOT NULL,
    received TEXT NOT NULL, sequence INTEGER NOT NULL,
    PRIMARY KEY(code, name, date)
);
CREATE INDEX fleet_package_by_version ON fleet_package(name, date, state);
CREATE INDEX fleet_package_failing ON fleet_package(failed_runs, code) WHERE failed_runs >= 2;
)sql";

// NotReached, and any value not named in the switch, become "pending".
std::string stateOf(PackageResult result) {
    switch (result) {
    case PackageResult::Installed:
    case PackageResult::InstalledElsewhere:
    case PackageResult::Current:
        return "installed";
    case PackageResult::Failed:
    case PackageResult::Refused:
        return "failing";
    case PackageResult::NotReached:
        break;
    }
    return "pending";
}

// An existing file is kept only when it opens and its user_version equals kLayoutVersion.
// Otherwise it is deleted and made afresh with an empty outcome_file table, so the constructor's
// catchUp reads every outcome again.
std::unique_ptr<SqliteDatabase> openIndex(const fs::path& file) {
    const auto prepare = [](SqliteDatabase& db) {
        // Applied both to a kept database and to a newly made one.
        db.execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    };
    if (fs::exists(file)) {
        try {
            auto db = std::make_unique<SqliteDatabase>(file);
            prepare(*db);
            auto version = db->prepare("PRAGMA user_version");
            if (version.step() && version.integer(0) == kLayoutVersion)
                return db;
        } catch (const SqliteError&) {
            // Not a database, or a damaged one: made again below.
        }
    }
    // The side files are removed too, so a leftover write-ahead log or journal is not applied to
    // the new database. Errors are ignored because a missing side file is the usual case.
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(fs::path(file.string() + suffix), ignored);
    auto db = std::make_unique<SqliteDatabase>(file);
    prepare(*db);
    // The tables and the version number are written in one transaction.
    SqliteTransaction transaction(*db);
    db->execute(kSchema);
    db->execute("PRAGMA user_version=" + std::to_string(kLayoutVersion));
    transaction.commit();
    return db;
}

// Column positions follow kClinicColumns, which leaves out sequence, so position 1 is received and
// 8 is outcomes.
FleetClinic clinicRow(const SqliteStatement& row) {
    FleetClinic clinic;
    clinic.code = row.text(0);
    clinic.lastOutcomeAt = row.text(1);
    clinic.updater = row.text(2);
    clinic.key = row.text(3);
    clinic.run = row.text(4);
    clinic.cause = row.text(5);
    clinic.refusedStatements = static_cast<int>(row.integer(6));
    // Messages are stored one per line, each ending in a newline, and split back here.
    std::istringstream messages(row.text(7));
    for (std::string line; std::getline(messages, line);)
        clinic.serverMessages.push_back(line);
    clinic.outcomes = static_cast<int>(row.integer(8));
    return clinic;
}

constexpr const char* kClinicColumns =
    "code, received, updater, key, run, cause, refused, messages, outcomes FROM fleet_clinic";

} // namespace

namespace {
const fs::path& createdFolder(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
}
} // namespace

// The folder is created before the index file is opened inside it. The lock is held during catchUp
// because addLocked expects it.
OutcomeIndex::OutcomeIndex(fs::path reportsFolder)
    : m_folder(std::move(reportsFolder)), m_db(openIndex(createdFolder(m_folder) / kIndexFileName)) {
    const std::lock_guard lock(m_mutex);
    catchUp();
}

OutcomeIndex::~OutcomeIndex() = default;

// Files already listed are read into a set first. Every stored outcome whose path relative to the
// folder is not in the set is then added, all in one transaction.
void OutcomeIndex::catchUp() {
    std::set<std::string> known;
    auto files = m_db->prepare("SELECT file FROM outcome_file");
    while (files.step())
        known.insert(files.text(0));
    SqliteTransaction transaction(*m_db);
    for (const OutcomeStore::StoredOutcome& stored : OutcomeStore(m_folder / "outcomes").storedOutcomes())
        if (!known.contains(fs::relative(stored.file, m_folder).string()))
            addLocked(stored.file);
    transaction.commit();
}

void OutcomeIndex::add(const fs::path& outcomeFile) {
    const std::lock_guard lock(m_mutex);
    SqliteTransaction transaction(*m_db);
    addLocked(outcomeFile);
    transaction.commit();
}

void OutcomeIndex::addLocked(const fs::path& outcomeFile) {
    const auto stored = OutcomeStore::storedOutcome(outcomeFile);
    // A file that OutcomeStore does not recognize is neither listed nor read.
    if (!stored)
        return;
    // The file is listed before it is parsed, so a file that cannot be read or parsed is still
    // listed and catchUp does not try it again. INSERT OR IGNORE leaves an already listed file as
    // it is.
    m_db->prepare("INSERT OR IGNORE INTO outcome_file(file) VALUES(?1)")
        .bind(1, fs::relative(outcomeFile, m_folder).string())
        .run();
    const auto bytes = readStoredFile(outcomeFile);
    std::string fault;
    const auto message = bytes ? parseOutcomeMessage(*bytes, fault) : std::nullopt;
    if (!message)
        return;
    const std::string code = utf8FromCp1252(stored->code);
    std::string messages;
    for (const std::string& text : message->serverMessages)
        messages += utf8FromCp1252(text) + "\n";
    // The latest outcome describes the clinic; one that arrives late (an index caught up out of order)
    // only counts.
    m_db->prepare(R"sql(
        INSERT INTO fleet_clinic(code, received, sequence, updater, key, run, cause, refused, messages, outcomes)
        VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1)
        ON CONFLICT(code) DO UPDATE SET outcomes = outcomes + 1,
            received = CASE WHEN (excluded.received, excluded.sequence) >= (received, sequence) THEN excluded.received ELSE received END,
            updater = CASE WHEN (excluded.received, excluded.sequence) >= (received, sequence) THEN excluded.updater ELSE updater END,
            key = CASE WHEN (excluded.received, excluded.sequence) >= (received, sequence) THEN excluded.key ELSE key END,
            run = CASE WHEN (excluded.received, excluded.sequence) >= (received, sequence) THEN excluded.run ELSE run END,
            cause = CASE WHEN (excluded.received, excluded.sequence) >= (received, sequence) THEN excluded.cause ELSE cause END,
            refused = CASE WHEN (excluded.received, excluded.sequence) >= (received, sequence) THEN excluded.refused ELSE refused END,
            messages = CASE WHEN (excluded.received, excluded.sequence) >= (received, sequence) THEN excluded.messages ELSE messages END,
            sequence = CASE WHEN (excluded.received, excluded.sequence) >= (received, sequence) THEN excluded.sequence ELSE sequence END
    )sql")
        .bind(1, code)
        .bind(2, stored->receivedAt)
        .bind(3, std::int64_t{stored->sequence})
        .bind(4, utf8FromCp1252(message->updater))
        .bind(5, utf8FromCp1252(message->key))
        .bind(6, outcomeRunName(message->run))
        .bind(7, utf8FromCp1252(message->cause))
        .bind(8, std::int64_t{message->refusedStatements})
        .bind(9, messages)
        .run();
    // A package row takes a new outcome only when that outcome's (received, sequence) is not older
    // than the stored one; older outcomes leave the row untouched. failed_runs counts consecutive
    // failing outcomes: failing, failing, installed gives 1, 2, then 0.
    auto upsert = m_db->prepare(R"sql(
        INSERT INTO fleet_package(code, name, date, state, category, cause, failed_runs, received, sequence)
        VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)
        ON CONFLICT(code, name, date) DO UPDATE SET
            failed_runs = CASE WHEN excluded.state = 'failing' THEN failed_runs + 1 ELSE 0 END,
            state = excluded.state, category = excluded.category, cause = excluded.cause,
            received = excluded.received, sequence = excluded.sequence
        WHERE (excluded.received, excluded.sequence) >= (received, sequence)
    )sql");
    for (const OutcomePackage& package : message->packages) {
        const std::string state = stateOf(package.result);
        // The one prepared statement is reset before each package's values are bound again. A
        // refused package gets the category "refused" whatever the message says.
        upsert.reset();
        upsert.bind(1, code)
            .bind(2, utf8FromCp1252(package.name))
            .bind(3, utf8FromCp1252(package.date))
            .bind(4, state)
            .bind(5, package.result == PackageResult::Refused ? std::string("refused")
                                                              : utf8FromCp1252(package.category))
            .bind(6, utf8FromCp1252(package.cause))
            .bind(7, std::int64_t{state == "failing" ? 1 : 0})
            .bind(8, stored->receivedAt)
            .bind(9, std::int64_t{stored->sequence})
            .run();
    }
}

// Returns the clinic row with its packages ordered by name then date, or nothing when no outcome
// was indexed for the code.
std::optional<FleetClinic> OutcomeIndex::clinic(const std::string& code) const {
    const std::lock_guard lock(m_mutex);
    auto row = m_db->prepare(std::string("SELECT ") + kClinicColumns + " WHERE code = ?1");
    row.bind(1, code);
    if (!row.step())
        return std::nullopt;
    FleetClinic clinic = clinicRow(row);
    auto packages = m_db->prepare("SELECT name, date, state, category, cause, failed_runs, received FROM "
                                  "fleet_package WHERE code = ?1 ORDER BY name, date");
    packages.bind(1, code);
    while (packages.step())
        clinic.packages.push_back({packages.text(0), packages.text(1), packages.text(2), packages.text(3),
                                   packages.text(4), static_cast<int>(packages.integer(5)),
                                   packages.text(6)});
    return clinic;
}

std::vector<FleetClinic> OutcomeIndex::clinics() const {
    const std::lock_guard lock(m_mutex);
    std::vector<FleetClinic> clinics;
    auto rows = m_db->prepare(std::string("SELECT ") + kClinicColumns + " ORDER BY code");
    while (rows.step())
        clinics.push_back(clinicRow(rows));
    return clinics;
}

// Counts are per state over all clinics for this name and date; any state other than installed or
// pending counts as failing.
PackageAdoption OutcomeIndex::adoption(const std::string& name, const std::string& date) const {
    const std::lock_guard lock(m_mutex);
    PackageAdoption adoption;
    adoption.name = name;
    adoption.date = date;
    auto counts = m_db->prepare(
        "SELECT state, count(*) FROM fleet_package WHERE name = ?1 AND date = ?2 GROUP BY state");
    counts.bind(1, name).bind(2, date);
    while (counts.step()) {
        const std::string state = counts.text(0);
        const int count = static_cast<int>(counts.integer(1));
        if (state == "installed")
            adoption.installed = count;
        else if (state == "pending")
            adoption.pending = count;
        else
            adoption.failing = count;
    }
    // Causes are grouped by category and cause, with the most clinics first and ties ordered by
    // cause, and each is shown as "category : cause".
    auto causes =
        m_db->prepare("SELECT category, cause, count(*) AS n FROM fleet_package WHERE name = ?1 AND "
                      "date = ?2 AND state = 'failing' GROUP BY category, cause ORDER BY n DESC, cause");
    causes.bind(1, name).bind(2, date);
    while (causes.step())
        adoption.failures.push_back({causes.text(0) + (causes.text(1).empty() ? "" : " : " + causes.text(1)),
                                     static_cast<int>(causes.integer(2))});
    auto failing = m_db->prepare(
        "SELECT code FROM fleet_package WHERE name = ?1 AND date = ?2 AND state = 'failing' ORDER BY code");
    failing.bind(1, name).bind(2, date);
    while (failing.step())
        adoption.failingClinics.push_back(failing.text(0));
    return adoption;
}

// Selects packages with at least `runs` consecutive failures, but never fewer than 2: the repeated
// condition lets the partial index be used, and a smaller `runs` acts as 2. Rows are ordered by
// clinic, package and date.
std::vector<AttentionItem> OutcomeIndex::repeatedFailures(int runs) const {
    const std::lock_guard lock(m_mutex);
    std::vector<AttentionItem> items;
    auto rows = m_db->prepare("SELECT code, name, date, failed_runs, category, cause FROM fleet_package "
                              "WHERE failed_runs >= ?1 AND failed_runs >= 2 ORDER BY code, name, date");
    rows.bind(1, std::int64_t{runs});
    while (rows.step())
        items.push_back({rows.text(0), "échoue sur " + rows.text(1) + " (" + rows.text(2) + ") depuis " +
                                           std::to_string(rows.integer(3)) + " mises à jour : " +
                                           rows.text(4) + (rows.text(5).empty() ? "" : ", " + rows.text(5))});
    return items;
}

// Counts listed files, including those that could not be parsed.
size_t OutcomeIndex::outcomeCount() const {
    const std::lock_guard lock(m_mutex);
    auto count = m_db->prepare("SELECT count(*) FROM outcome_file");
    return count.step() ? static_cast<size_t>(count.integer(0)) : 0;
}

} // namespace halvio::tools::console
