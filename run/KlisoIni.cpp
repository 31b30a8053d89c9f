#include "KlisoIni.h"

#include "Files.h"
#include "Fonction.h"
#include "ProgramPath.h"
#include "TextLines.h"

namespace halvio {

namespace {

bool isNamed(std::string_view line, std::string_view key) {
    const size_t equals = line.find('=');
    return equals != std::string_view::npos && equalsIgnoringAsciiCase(line.substr(0, equals), key);
}

} // namespace

std::string klisoIniPath(std::string_view programFolder) {
    return platform::joinPath(programFolder, "kliso.ini");
}

std::string iniValue(const std::vector<std::string>& lines, std::string_view key) {
    for (const std::string& line : lines) {
        if (isNamed(line, key))
            return line.substr(line.find('=') + 1);
    }
    return {};
}

std::vector<std::string> withBetaValue(std::vector<std::string> lines, std::string_view value) {
    const std::string betaLine = "beta=" + std::string(value);
    for (std::string& line : lines) {
        if (isNamed(line, "beta")) {
            line = betaLine;
            return lines;
        }
    }
    lines.push_back(betaLine);
    return lines;
}

std::vector<std::string> readKlisoIni(const std::string& path) {
    return splitLines(platform::readWholeFile(path));
}

void rewriteBetaFlag(const std::string& path, bool directConnection) noexcept {
    try {
        const std::vector<std::string> lines =
            withBetaValue(splitLines(platform::readWholeFile(path)), directConnection ? "O" : "N");
        // The clinic program reads its configuration from this file too: it is replaced whole or
        // not at all, never truncated and written in place, where a power cut or a full disk in
        // between would leave it cut or empty.
        platform::replaceFileAtomically(path, joinCrLfLines(lines));
    } catch (...) {
        // Missing, unreadable or not replaceable: the file stays as it was and the run goes on.
    }
}

std::string clinicConnectionName(std::string_view serveur, std::string_view database) {
    if (serveur.empty())
        return std::string(database);
    return std::string(serveur) + ":" + std::string(database);
}

std::string faxConnectionName(std::string_view clinicConnectionName) {
    return ReplaceAll(clinicConnectionName, "kliso.ib", "fax.ib");
}

bool betaTicksDirectConnection(std::string_view betaValue) {
    return betaValue == "O";
}

KlisoIniSettings settingsFromKlisoIni(const std::vector<std::string>& lines) {
    KlisoIniSettings settings;
    settings.clinicConnection = clinicConnectionName(iniValue(lines, "SERVEUR"), iniValue(lines, "DATABASE"));
    settings.faxConnection = faxConnectionName(settings.clinicConnection);
    settings.ticksDirectConnection = betaTicksDirectConnection(iniValue(lines, "beta"));
    return settings;
}

} // namespace halvio
