/*
 * Returns each fixed text of the main window and of the message dialog as a std::string. Texts
 * holding accented letters pass through fr() from Windows1252.h, ASCII ones are returned as they
 * stand, and several are built around vendor(), the short name from ServiceHosts.h.
 */
#include "WindowTexts.h"

#include "ServiceHosts.h"
#include "Windows1252.h"

namespace halvio::windowtext {

std::string vendor() {
    return hosts::kVendorShortName;
}

std::string title() {
    return vendor() + fr(" - Mise à jour par internet");
}

std::string subtitle() {
    return fr("Vérification et transfert des mises à jour");
}

std::string start() {
    return fr("Démarrer");
}

std::string abandon() {
    return "Abandonner";
}

std::string currentFile() {
    return "Fichier en cours";
}

std::string allFiles() {
    return "Tous les fichiers";
}

std::string noProxy() {
    return "Ne pas utiliser le proxy";
}

std::string transferStructure() {
    return fr("Transferer la structure de votre base de données");
}

std::string directConnection() {
    return fr("Connection directe à ") + vendor() + " (version Beta)!";
}

std::string directConnectionHint() {
    return fr("Attention, cette méthode peut vous procurer une version Beta du logiciel");
}

std::string noticeTitle() {
    return fr("Ne pas arrêter cette mise à jour ");
}

std::string noticeText() {
    return fr("Cette mise à jour est longue et \nne doit pas être interrrompue!\n\nVeuillez patienter SVP.");
}

// The accented parts go through fr() in two pieces on either side of vendor(), which is appended
// without conversion.
std::string endText() {
    return fr("Vous pouvez visonner la liste des modifications qui ont été effectuées\n"
              "dans le menu principal / Internet / Détails des mises à jour effectuées.\n"
              "Merci de faire confiance à ") +
           vendor() + " et bonne fin de " + fr("journée!");
}

std::string statusYear() {
    return vendor() + " 2004";
}

// Columns 0 to 4 give the titles left to right, matching kGridColumns; any other number gives an
// empty string.
std::string gridColumnTitle(int column) {
    switch (column) {
    case 0:
        return "Description";
    case 1:
        return fr("Mise à jour le");
    case 2:
        return "Taille";
    case 3:
        return "Statut";
    case 4:
        return "%";
    default:
        return {};
    }
}

// Only the digits '7', '8' and '9' give a title, each starting with vendor(); any other character
// gives an empty string.
std::string messageTitle(char severityDigit) {
    switch (severityDigit) {
    case '7':
        return vendor() + "  Information!";
    case '8':
        return vendor() + "  Attention!";
    case '9':
        return vendor() + "   Attention Attention!";
    default:
        return {};
    }
}

std::string yes() {
    return "&Oui";
}

std::string no() {
    return "&Non";
}

std::string ok() {
    return "Enter-OK";
}

std::string cancel() {
    return "Esc-Annuler";
}

} // namespace halvio::windowtext
