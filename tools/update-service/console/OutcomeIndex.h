#pragma once
// The index of the run outcomes under the reports folder ("outcomes/", OutcomeStore), in an SQLite file
// beside the reports' index (".outcomes.sqlite"). The outcome files stay the source of truth: the
// index is built from them when it is missing or of another layout, takes each outcome as the service
// stores it, and takes at its opening those it has not seen. Per clinic it keeps the latest outcome,
// and per clinic and package version the latest state and the failed runs in a row, so that the
// console's questions (adoption, failures, versions) are answered without reading the outcomes again.
// One connection under one lock: any thread may call any member.

#include "FleetData.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvio::tools::console {

class SqliteDatabase;

class OutcomeIndex {
public:
    // Throws SqliteError when the index cannot be opened or made.
    explicit OutcomeIndex(std::filesystem::path reportsFolder);
    ~OutcomeIndex();

    static constexpr const char* kIndexFileName = ".outcomes.sqlite";

    // An outcome file just stored (the service's hook). A file that is no readable outcome is passed over.
    void add(const std::filesystem::path& outcomeFile);

    std::optional<FleetClinic> clinic(const std::string& code) const;
    // Every clinic that sent an outcome, by code: their latest outcome, without packages.
    std::vector<FleetClinic> clinics() const;
    // The version's adoption among the clinics that sent outcomes.
    PackageAdoption adoption(const std::string& name, const std::string& date) const;
    // Clinics whose latest outcomes failed on one package version in `runs` runs in a row or more.
    std::vector<AttentionItem> repeatedFailures(int runs) const;
    // How many files the index holds.
    size_t outcomeCount() const;

private:
    void addLocked(const std::filesystem::path& outcomeFile);
    void catchUp();

    std::filesystem::path m_folder;
    mutable std::mutex m_mutex;
    std::unique_ptr<SqliteDatabase> m_db;
};

} // namespace halvio::tools::console
