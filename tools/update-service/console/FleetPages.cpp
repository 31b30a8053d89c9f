/*
 * Renders the French HTML sections that the console pages take from the outcome index: a clinic's
 * updater table and package states, the catalog's adoption table, and the list of clinics to
 * watch. Each section is a string built from OutcomeIndex queries, and every value from the index
 * or the catalog goes through escapeHtml before it enters the markup. attentionItems gathers
 * reasons from the index and from the reports' clinic list, and attentionSection only renders
 * them, so a caller builds the list first and then passes it on. olderVersion is the only helper
 * here that the header declares.
 */
#include "FleetPages.h"

#include "Catalog.h"
#include "ConsoleData.h"
#include "ConsoleLinks.h"
#include "DateTime.h"
#include "HtmlText.h"
#include "OutcomeIndex.h"
#include "Windows1252.h"

#include <algorithm>
#include <map>
#include <set>

namespace halvio::tools::console {

namespace {

// Any state other than the two named ones, including an unknown text, is shown as pending.
std::string stateText(const std::string& state) {
    if (state == "installed")
        return "installé";
    if (state == "failing")
        return "en échec";
    return "en attente";
}

// An unknown run name passes through untranslated.
std::string runText(const std::string& run) {
    if (run == "completed")
        return "terminée";
    if (run == "failed")
        return "échec";
    if (run == "abandoned")
        return "abandonnée";
    return run;
}

// Splits the comma-separated fingerprints and looks for a field equal to serviceKey as a whole, so
// a field that only contains it does not count. For "a,b" the fields are "a" (0..1) and then "b"
// (2..3), after which start becomes 4 and the loop ends. An empty list is compared once, as one
// empty field, so callers test serviceKey for emptiness first.
bool carriesKey(const std::string& keys, const std::string& serviceKey) {
    size_t start = 0;
    while (start <= keys.size()) {
        // find gives npos past the last comma, and min turns that into the end of the string so
        // the last field is taken whole.
        const size_t comma = std::min(keys.find(',', start), keys.size());
        if (keys.substr(start, comma - start) == serviceKey)
            return true;
        start = comma + 1;
    }
    return false;
}

// Only the fingerprints are escaped, because the suffix carries its own span markup; inside it,
// only the service key is escaped. "unsigned" gets its own wording and no suffix.
std::string keyText(const std::string& keys, const std::string& serviceKey) {
    if (keys == "unsigned")
        return "aucune (programme non signé)";
    std::string text = escapeHtml(keys);
    if (!serviceKey.empty())
        text += carriesKey(keys, serviceKey) ? " — porte la clé du service"
                                             : " — <span class=\"faute\">ne porte pas la clé du service (" +
                                                   escapeHtml(serviceKey) + ")</span>";
    return text;
}

std::string linkTo(const std::string& code) {
    return "<a href=\"" + clinicLink(code) + "\">" + escapeHtml(code) + "</a>";
}

} // namespace

// Compares dot-separated parts from left to right, and the first unequal part decides; equal
// strings give false. Two parts that are both all digits and under ten digits long (so std::stol
// stays in range) are compared as numbers, and anything else as text. Trace "1.9.2" against
// "1.10.0": "1" equals "1", then 9 < 10, so true. A missing part is the empty string, which is not
// a number, so "1.2" is older than "1.2.0" because "" sorts before "0".
bool olderVersion(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const size_t endA = std::min(a.find('.', i), a.size());
        const size_t endB = std::min(b.find('.', j), b.size());
        const std::string partA = i < a.size() ? a.substr(i, endA - i) : "";
        const std::string partB = j < b.size() ? b.substr(j, endB - j) : "";
        const bool numbers = !partA.empty() && !partB.empty() &&
                             partA.find_first_not_of("0123456789") == std::string::npos &&
                             partB.find_first_not_of("0123456789") == std::string::npos &&
                             partA.size() < 10 && partB.size() < 10;
        if (numbers ? std::stol(partA) != std::stol(partB) : partA != partB)
            return numbers ? std::stol(partA) < std::stol(partB) : partA < partB;
        // Stepping past the end leaves i above the size, so a's later parts read as empty while b
        // still has parts.
        i = endA + 1;
        j = endB + 1;
    }
    return false;
}

std::string clinicFleetSection(const OutcomeIndex& outcomes, const std::string& code,
                               const std::string& serviceKey) {
    std::string section = "<h2 id=\"programme\">Programme de mise à jour</h2>\n";
    // No row for the code means no outcome was ever indexed for this clinic.
    const auto clinic = outcomes.clinic(code);
    if (!clinic)
        return section + "<p class=\"vide\">Aucun bilan de mise à jour reçu : le programme de mise à jour de "
                         "cette clinique est antérieur aux bilans, ou n’a jamais joint le service.</p>\n";
    section +=
        "<table class=\"fiche\">\n<tr><th>Version</th><td class=\"version\">" + escapeHtml(clinic->updater) +
        "</td></tr>\n<tr><th>Clé du fournisseur</th><td class=\"cle\">" + keyText(clinic->key, serviceKey) +
        "</td></tr>\n<tr><th>Dernière mise à jour</th><td class=\"bilan\">" +
        escapeHtml(clinic->lastOutcomeAt) + " : " + runText(clinic->run) +
        (clinic->cause.empty() ? "" : ", " + escapeHtml(clinic->cause)) +
        "</td></tr>\n<tr><th>Bilans reçus</th><td>" + std::to_string(clinic->outcomes) + "</td></tr>\n";
    if (clinic->refusedStatements > 0) {
        section += "<tr><th>Instructions refusées</th><td>" + std::to_string(clinic->refusedStatements);
        for (const std::string& message : clinic->serverMessages)
            section += "<br>" + escapeHtml(message);
        section += "</td></tr>\n";
    }
    section += "</table>\n";
    if (clinic->packages.empty())
        return section;
    section +=
        "<table class=\"paquets-clinique\">\n<tr><th>Paquet</th><th>Date</th><th>État</th><th>Cause</th>"
        "<th>Depuis</th></tr>\n";
    // Example: category "network", cause "timeout" and failedRuns 3 give "network : timeout (3
    // mises à jour de suite)"; a single failed run adds no count.
    for (const FleetPackage& package : clinic->packages) {
        std::string cause = package.category;
        if (!package.cause.empty())
            cause += (cause.empty() ? "" : " : ") + package.cause;
        if (package.failedRuns >= 2)
            cause += " (" + std::to_string(package.failedRuns) + " mises à jour de suite)";
        section += "<tr data-paquet=\"" + escapeHtml(package.name) + "\" data-etat=\"" +
                   escapeHtml(package.state) + "\"><td>" + escapeHtml(package.name) + "</td><td>" +
                   escapeHtml(package.date) + "</td><td" +
                   (package.state == "failing" ? " class=\"faute\"" : "") + ">" + stateText(package.state) +
                   "</td><td>" + escapeHtml(cause) + "</td><td>" + escapeHtml(package.at) + "</td></tr>\n";
    }
    return section + "</table>\n";
}

// Lists the packages offered to all first, then each client file's packages, so one name and date
// can appear on several rows. Each row's counts come from the index by name and date alone,
// whichever file offered the package.
std::string adoptionSection(const OutcomeIndex& outcomes, const Catalog& catalog) {
    struct Line {
        PublishedPackage package;
        std::string offeredTo; // "toutes" or the client file
    };
    std::vector<Line> lines;
    for (const PublishedPackage& package : catalog.packageList().packages)
        lines.push_back({package, "toutes"});
    for (const std::string& file : catalog.clientFiles())
        for (const PublishedPackage& package : catalog.clientFile(file).packages)
            lines.push_back({package, file});
    // The denominator counts the clinics with at least one indexed outcome, not every clinic that
    // sent a report.
    const size_t clinics = outcomes.clinics().size();
    std::string section = "<h2 id=\"adoption\">Adoption des paquets</h2>\n<p>Parmi les " +
                          std::to_string(clinics) +
                          " clinique(s) qui ont envoyé un bilan de mise à jour.</p>\n";
    if (lines.empty())
        return section + "<p class=\"vide\">Aucun paquet publié.</p>\n";
    section += "<table class=\"adoption\">\n<tr><th>Paquet</th><th>Date</th><th>Offert à</th><th>Étape</th>"
               "<th>Installé</th><th>En échec</th><th>En attente</th><th>Pas encore offert</th></tr>\n";
    for (const Line& line : lines) {
        // Catalog fields are converted from Windows-1252 to UTF-8 to match the index, which stores
        // outcome values converted the same way.
        const std::string name = utf8FromCp1252(line.package.name);
        const std::string date = utf8FromCp1252(line.package.date);
        const PackageAdoption adoption = outcomes.adoption(name, date);
        // Clinics with no row for this version: for example, 10 clinics with 6 installed, 1
        // failing and 2 pending leave 1 not yet offered. The result is clamped at zero.
        const int notOffered =
            std::max(0, static_cast<int>(clinics) - adoption.installed - adoption.failing - adoption.pending);
        // The failing cell holds the total, then one line per cause with its clinic count, then a
        // link to each failing clinic.
        std::string failures = std::to_string(adoption.failing);
        for (const PackageAdoption::Failure& failure : adoption.failures)
            failures += "<br>" + std::to_string(failure.clinics) + " × " + escapeHtml(failure.cause);
        for (const std::string& code : adoption.failingClinics)
            failures += "<br>" + linkTo(code);
        // No stage means offered to all. A 0 % stage without pilots reads as withdrawn, and any
        // other stage uses rolloutStageText.
        const std::string stage =
            line.package.stage ? (line.package.stage->percent == 0 && line.package.stage->pilots.empty()
                                      ? "retiré (0 %)"
                                      : escapeHtml(utf8FromCp1252(rolloutStageText(*line.package.stage))))
                               : std::string("toutes");
        section += "<tr data-paquet=\"" + escapeHtml(name) + "\"><td>" + escapeHtml(name) + "</td><td>" +
                   escapeHtml(date) + "</td><td>" + escapeHtml(line.offeredTo) + "</td><td class=\"etape\">" +
                   stage + "</td><td class=\"n installe\">" + std::to_string(adoption.installed) +
                   "</td><td class=\"n echec\">" + failures + "</td><td class=\"n attente\">" +
                   std::to_string(adoption.pending) + "</td><td class=\"n non-offert\">" +
                   std::to_string(notOffered) + "</td></tr>\n";
    }
    return section + "</table>\n";
}

// The list starts with the index's repeated failures. For each clinic in the reports it then adds
// silence and the lack of any outcome; for each clinic in the index it adds an older updater and a
// missing service key. The stable sort by code groups each clinic's items and keeps this order
// within the group.
std::vector<AttentionItem> attentionItems(const OutcomeIndex& outcomes,
                                          const std::vector<ClinicSummary>& clinics, const std::string& today,
                                          const std::string& serviceKey) {
    std::vector<AttentionItem> items = outcomes.repeatedFailures(kRepeatedFailureRuns);
    const std::vector<FleetClinic> fleet = outcomes.clinics();
    std::map<std::string, const FleetClinic*> byCode;
    std::string newest;
    // The newest updater is the maximum under olderVersion over all indexed clinics.
    for (const FleetClinic& clinic : fleet) {
        byCode[clinic.code] = &clinic;
        if (newest.empty() || olderVersion(newest, clinic.updater))
            newest = clinic.updater;
    }
    // When today does not parse, silentBefore stays empty and no clinic is listed as silent, since
    // no text sorts before the empty string.
    const auto todayDate = parseDateTime(today);
    const std::string silentBefore =
        todayDate ? DateToText(addDays(*todayDate, -kSilentDays)) : std::string();
    for (const ClinicSummary& clinic : clinics) {
        // The first ten characters of the last report's time are compared as text with today minus
        // kSilentDays.
        if (clinic.lastReportAt.substr(0, 10) < silentBefore)
            items.push_back({clinic.code, "aucun rapport depuis le " + clinic.lastReportAt.substr(0, 10) +
                                              " (plus de " + std::to_string(kSilentDays) + " jours)"});
        // A clinic in the reports with no row in the index has never had an outcome indexed.
        if (!byCode.contains(clinic.code))
            items.push_back(
                {clinic.code, "aucun bilan de mise à jour : programme de mise à jour antérieur aux bilans"});
    }
    for (const FleetClinic& clinic : fleet) {
        if (olderVersion(clinic.updater, newest))
            items.push_back({clinic.code, "programme de mise à jour " + clinic.updater + ", la version " +
                                              newest + " est en service ailleurs"});
        // With no service key configured, the key check is skipped.
        if (!serviceKey.empty() && !carriesKey(clinic.key, serviceKey))
            items.push_back(
                {clinic.code, clinic.key == "unsigned"
                                  ? "programme de mise à jour sans clé du fournisseur"
                                  : "programme de mise à jour sans la clé du service (" + clinic.key + ")"});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const AttentionItem& a, const AttentionItem& b) { return a.code < b.code; });
    return items;
}

// Reasons are escaped here, because attentionItems builds them as plain text.
std::string attentionSection(const std::vector<AttentionItem>& items) {
    std::string section = "<h2 id=\"attention\">À surveiller</h2>\n";
    if (items.empty())
        return section + "<p class=\"vide\">Aucune clinique à surveiller.</p>\n";
    section += "<ul class=\"attention\">\n";
    for (const AttentionItem& item : items)
        section += "<li data-code=\"" + escapeHtml(item.code) + "\">" + linkTo(item.code) + " : " +
                   escapeHtml(item.reason) + "</li>\n";
    return section + "</ul>\n";
}

} // namespace halvio::tools::console
