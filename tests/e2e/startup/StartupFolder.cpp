/*
 * Sets up a clinic database for a startup test. The constructor gives the setup table one row with
 * a name, a client code and a maj stamp, then writes the database's kliso.ini text into the
 * folder. The other methods pass statements and queries on to that database.
 */
#include "StartupFolder.h"

#include "Files.h"
#include "Fonction.h"

namespace halvio::test {

StartupFolder::StartupFolder(FirebirdServer server, const ClinicOptions& options)
    : m_database(std::move(server), options) {
    execute({"insert into setup (nom, client, maj) values ('Clinique du Vieux-Port', 'VX1042', "
             "'2004-03-07 15:04:05')"});
    // The server part and the path, as an installer writes them.
    platform::writeWholeFile(file("kliso.ini"), m_database.klisoIni());
}

void StartupFolder::execute(const std::vector<std::string>& statements) const {
    m_database.execute(statements);
}

std::string StartupFolder::queryValue(const std::string& sql) const {
    return m_database.queryValue(sql);
}

bool StartupFolder::setupHasColumn(const std::string& column) const {
    // The column name is upper-cased before the lookup, to match the upper-case table name passed
    // with it.
    return m_database.hasColumn("SETUP", upperAscii(column));
}

void StartupFolder::addMajRow(const std::string& nom, const std::string& dates,
                              const std::string& fichier) const {
    insertMajRow(m_database.name(), m_database.password(), nom, dates, fichier);
}

} // namespace halvio::test
