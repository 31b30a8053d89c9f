/*
 * Builds the console's catalog page from a Catalog read afresh on each call. catalogPage reads the
 * common package list once and hands it to each section in turn: the common packages with their
 * files on disk, the caller's adoption markup, a form to choose a clinic, that clinic's reply as
 * buildClientReply makes it, and the check of every catalog file. The sections are appended one by
 * one into a single body, so a CatalogError thrown partway keeps the sections already built and
 * adds the error after them. Catalog text reaches the page only through shown.
 */
#include "CatalogPage.h"

#include "Catalog.h"
#include "CatalogCheck.h"
#include "ClientReply.h"
#include "ConsoleLinks.h"
#include "HtmlText.h"
#include "PageFrame.h"
#include "Windows1252.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace halvio::tools::console {

namespace {

// Catalog texts are the system's Windows-1252 bytes.
std::string shown(const std::string& cp1252) {
    // Converting before escaping turns the catalog's bytes into UTF-8 first, so accented letters
    // show correctly on the page's UTF-8 charset.
    return escapeHtml(utf8FromCp1252(cp1252));
}

// One table cell per package: the file name with its size in bytes, or the name marked missing
// when the catalog has no such file. The error_code form of file_size does not throw, so a size
// that cannot be read shows "?" instead of failing the page.
std::string packageFileCell(const Catalog& catalog, const std::string& name) {
    const std::string fileName = Catalog::packageFileName(name);
    const auto path = catalog.packageFile(fileName);
    std::error_code error;
    if (!path)
        return "<td class=\"faute\">" + escapeHtml(fileName) + " manquant</td>";
    const auto size = std::filesystem::file_size(*path, error);
    return "<td>" + escapeHtml(fileName) + " (" + (error ? std::string("?") : frenchNumber(size)) +
           " octets)</td>";
}

std::string commonSection(const Catalog& catalog, const PackageList& common) {
    std::string section = "<h2>Paquets offerts à toutes les cliniques</h2>\n";
    // An empty list still gets its heading, followed by a note instead of an empty table.
    if (common.packages.empty())
        return section + "<p class=\"vide\">packages.txt ne publie aucun paquet.</p>\n";
    section += "<table class=\"communs\"><tr><th>Nom</th><th>Publié "
               "le</th><th>Description</th><th>Fichier</th></tr>\n";
    for (const PublishedPackage& p : common.packages)
        section += "<tr><td>" + shown(p.name) + "</td><td>" + shown(p.date) + "</td><td>" +
                   shown(p.description) + "</td>" + packageFileCell(catalog, p.name) + "</tr>\n";
    return section + "</table>\n";
}

std::string choiceForm(const Catalog& catalog, const std::string& chosenCode,
                       const std::vector<std::string>& known) {
    // The set drops repeats among the known codes, the client files and the chosen code, and also
    // sorts the options by code.
    std::set<std::string> codes(known.begin(), known.end());
    for (const std::string& file : catalog.clientFiles()) {
        // Client file paths are taken as "clients/" + code + ".txt": 8 characters are dropped
        // before and 4 after, so "clients/ab12.txt" (16 characters) gives substr(8, 4), "ab12".
        // The default entry is no clinic and is left out of the choice.
        const std::string code = file.substr(8, file.size() - 12); // "clients/" CODE ".txt"
        if (code != "default")
            codes.insert(code);
    }
    // The chosen code is added even when no client file or report names it, so the form keeps
    // showing what was asked for.
    if (!chosenCode.empty())
        codes.insert(chosenCode);
    std::string form = "<form method=\"get\" action=\"" + std::string(kCatalogPath) +
                       "\"><label>Clinique : <select name=\"clinique\">";
    for (const std::string& code : codes)
        form += "<option" + std::string(code == chosenCode ? " selected" : "") + " value=\"" +
                escapeHtml(code) + "\">" + escapeHtml(code) + "</option>";
    return form + "</select></label> <button type=\"submit\">Afficher</button></form>\n";
}

// Shows which entry the catalog picks for the code, its settings, and the packages that entry's
// reply offers, along with any faults that would turn the reply into an error.
std::string clinicSection(const Catalog& catalog, const PackageList& common, const std::string& code) {
    // The code is what the browser sent, UTF-8; the catalog names clients as their reports do.
    const ClientEntry entry = catalog.client(cp1252FromUtf8(code));
    // No entry of its own and no default one: the service refuses its reports (UpdateService.cpp)
    // rather than write empty settings into the clinic's SETUP, so no settings or packages go to it.
    if (entry.file.empty())
        return "<p class=\"faute\">Les rapports de la clinique <strong>" + escapeHtml(code) +
               "</strong> sont refusés (erreur 403, rien n’est appliqué chez elle) : le catalogue n’a ni "
               "clients/" +
               escapeHtml(code) + ".txt ni clients/default.txt. Donnez-lui son entrée.</p>\n";
    std::string section = "<p>Entrée de la clinique <strong>" + escapeHtml(code) +
                          "</strong> : " + escapeHtml(entry.file) + " — nom « " + shown(entry.settings.nom) +
                          " », escompte « " + shown(entry.settings.escompte) + " », ID « " +
                          shown(entry.settings.id) + " », " +
                          std::to_string(entry.settings.statements.size()) + " instruction(s) SQL.</p>\n";
    const ClientReply reply = buildClientReply(catalog, entry, common);
    // The faults are listed first and the table still follows, showing the packages the reply did
    // gather.
    if (!reply.faults.empty()) {
        section += "<p class=\"faute\">Cette clinique reçoit une erreur 500 au lieu de la liste des paquets "
                   ":</p>\n<ul>";
        for (const CatalogFault& fault : reply.faults)
            section += "<li class=\"faute\">" + escapeHtml(faultLine(fault)) + "</li>";
        section += "</ul>\n";
    }
    section += "<table class=\"clinique\"><tr><th>Nom</th><th>Publié le</th><th>Description</th><th "
               "class=\"n\">Taille "
               "(octets)</th><th>Offert par</th></tr>\n";
    // Rows are credited by position: the first commonCount offered packages go to packages.txt and
    // the rest to the entry's file, which holds while buildClientReply lists the common packages
    // first. With 3 common packages, index 3 is the first row credited to the entry's file.
    const size_t commonCount = common.packages.size();
    for (size_t i = 0; i < reply.offered.size(); ++i) {
        const OfferedPackage& p = reply.offered[i];
        section += "<tr><td>" + shown(p.name) + "</td><td>" + shown(p.date) + "</td><td>" +
                   shown(p.description) + "</td><td class=\"n\">" + frenchNumber(p.size) + "</td><td>" +
                   (i < commonCount ? "packages.txt" : escapeHtml(entry.file)) + "</td></tr>\n";
    }
    return section + "</table>\n";
}

std::string checkSection(const Catalog& catalog) {
    const std::vector<CatalogFault> faults = checkCatalog(catalog);
    // Rows go packages.txt first, then each client file, then any other file a fault names, each
    // listed once.
    std::vector<std::string> files = {"packages.txt"};
    for (const std::string& file : catalog.clientFiles())
        files.push_back(file);
    for (const CatalogFault& fault : faults)
        if (std::find(files.begin(), files.end(), fault.file) == files.end())
            files.push_back(fault.file);
    std::string section =
        "<h2>Vérification du catalogue</h2>\n<table class=\"verification\"><tr><th>Fichier</th>"
        "<th>Résultat</th></tr>\n";
    for (const std::string& file : files) {
        std::string result;
        for (const CatalogFault& fault : faults)
            if (fault.file == file)
                result += "<li>" +
                          (fault.line == 0 ? std::string() : "ligne " + std::to_string(fault.line) + " : ") +
                          escapeHtml(fault.reason) + "</li>";
        section += "<tr><td>" + escapeHtml(file) + "</td>" +
                   (result.empty() ? std::string("<td>aucun défaut</td>")
                                   : "<td class=\"faute\"><ul>" + result + "</ul></td>") +
                   "</tr>\n";
    }
    return section + "</table>\n";
}

} // namespace

std::string catalogPage(const Catalog& catalog, const std::string& chosenCode,
                        const std::vector<std::string>& knownCodes, const std::string& adoption) {
    std::string body;
    try {
        const PackageList common = catalog.packageList();
        body += commonSection(catalog, common);
        // The adoption text is appended as ready markup, not escaped.
        body += adoption;
        body += "<h2>Paquets offerts à une clinique</h2>\n" + choiceForm(catalog, chosenCode, knownCodes);
        // With no clinic chosen, only the form appears under this heading.
        if (!chosenCode.empty())
            body += clinicSection(catalog, common, chosenCode);
        body += checkSection(catalog);
    } catch (const CatalogError& error) {
        body +=
            "<p class=\"faute\">Le catalogue ne peut pas être lu : " + escapeHtml(error.what()) + "</p>\n";
    }
    return htmlPage("Catalogue", body);
}

} // namespace halvio::tools::console
