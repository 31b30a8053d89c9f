/*
 * Turns what a failed connection left behind into French log lines. connectionTarget splits the
 * connection name into server and path. likelyCause checks first for a missing kliso.ini or an
 * empty path, then takes the weightiest fault among the attempts and phrases it against that
 * target. The two failure lines wrap that cause or say it was not recognised, and serverDetailLine
 * flattens the server's text onto one line.
 */
#include "ConnectionCause.h"

#include "Windows1252.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace halvio {

namespace {
using platform::DatabaseFault;

// The path, and the server when there is one: "(path sur le serveur host)".
std::string named(const ConnectionTarget& target) {
    if (target.host.empty())
        return "(" + target.path + ")";
    return "(" + target.path + " sur le serveur " + target.host + ")";
}

// A file or server fault says more about the cause than a refused password, which says more than
// an unrecognised error.
int weight(DatabaseFault fault) {
    switch (fault) {
    case DatabaseFault::FileNotFound:
        return 4;
    case DatabaseFault::FileNotOpened:
        return 3;
    case DatabaseFault::ServerUnreachable:
        return 2;
    case DatabaseFault::LoginRefused:
        return 1;
    case DatabaseFault::Other:
        break;
    }
    return 0;
}

// The likely cause as a phrase, or nothing when the codes name none.
std::optional<std::string> likelyCause(const ConnectionSituation& situation,
                                       const std::vector<DatabaseFault>& faults) {
    // A missing kliso.ini, then an empty DATABASE key, is named before any fault code is looked
    // at.
    if (!situation.klisoIniFound)
        return fr("aucun fichier kliso.ini dans le dossier du programme (") + situation.programFolder + ")";
    const ConnectionTarget target = connectionTarget(situation.connectionName);
    if (target.path.empty())
        return fr("kliso.ini ne nomme aucune base de données (la clé DATABASE est vide)");

    // Starting from Other (weight 0), only a strictly heavier fault replaces the current one.
    // {LoginRefused, FileNotFound} gives FileNotFound, an equal weight keeps the earlier fault,
    // and an empty list stays Other, which names no cause.
    DatabaseFault fault = DatabaseFault::Other;
    for (DatabaseFault each : faults)
        if (weight(each) > weight(fault))
            fault = each;
    switch (fault) {
    case DatabaseFault::FileNotFound:
        return fr("fichier de base de données introuvable ") + named(target);
    case DatabaseFault::FileNotOpened:
        return fr("le fichier de base de données ne peut pas être ouvert ") + named(target);
    case DatabaseFault::ServerUnreachable:
        // With no host the database is local, so an unreachable server means the local engine.
        if (target.host.empty())
            return fr("le moteur de base de données local n'a pas pu être chargé");
        return fr("le serveur de base de données ") + target.host + fr(" ne répond pas");
    case DatabaseFault::LoginRefused:
        if (target.host.empty())
            return fr("mot de passe refusé par la base de données");
        return fr("mot de passe refusé par le serveur ") + target.host;
    case DatabaseFault::Other:
        break;
    }
    return std::nullopt;
}
} // namespace

ConnectionTarget connectionTarget(std::string_view name) {
    // "srv/3050:C:\db\a.fdb" splits at index 8 into host "srv/3050" and path "C:\db\a.fdb".
    // "C:\db\a.fdb" alone has its colon at index 1 after a letter and stays a plain path.
    size_t colon = name.find(':');
    // For a bracketed IPv6 address the colons inside the brackets are skipped: "[::1]/3050:/db"
    // splits at index 10. A missing ']' leaves no colon, so the whole name is a path.
    if (!name.empty() && name.front() == '[') {
        const size_t bracket = name.find(']');
        colon = bracket == std::string_view::npos ? std::string_view::npos : name.find(':', bracket);
    }
    const bool driveLetter = colon == 1 && std::isalpha(static_cast<unsigned char>(name.front()));
    if (colon == std::string_view::npos || driveLetter)
        return {{}, std::string(name)};
    return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
}

std::string connectionFailureLine(const ConnectionSituation& situation,
                                  const std::vector<DatabaseFault>& faults) {
    if (const std::optional<std::string> cause = likelyCause(situation, faults))
        return "Cause probable : " + *cause + ".";
    return fr("Cause non reconnue : voir la réponse du serveur.");
}

std::string firstAttemptFailureLine(const ConnectionSituation& situation, DatabaseFault fault) {
    if (const std::optional<std::string> cause = likelyCause(situation, {fault}))
        return fr("Premier essai sans succès : ") + *cause + ".";
    return fr("Premier essai sans succès.");
}

std::string serverDetailLine(std::string_view serverText) {
    std::string joined(serverText);
    // Both CR and LF become spaces, so "a\r\nb" reads "a  b" with two spaces.
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    std::replace(joined.begin(), joined.end(), '\r', ' ');
    return fr("Réponse du serveur : ") + joined;
}

} // namespace halvio
