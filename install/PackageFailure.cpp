/*
 * Builds the French notices that a PackageFailure carries to the clinic. Each one joins fixed
 * texts, passed through fr, with the path, folder, package name or line number it names.
 */
#include "PackageFailure.h"

#include "Windows1252.h"

namespace halvio {

std::string fileNotSavedNotice(std::string_view path) {
    return fr("Impossible d'enregistrer le fichier ") + std::string(path) +
           fr(" ! Vérifier l'espace libre sur le disque, puis réessayer plus tard.");
}

std::string programFolderNotWritableNotice(std::string_view programFolder) {
    return fr("Le dossier du programme ne peut pas être écrit (") + std::string(programFolder) +
           fr("). Aucune mise à jour n'a été installée. Vérifier les droits de ce dossier, puis réessayer "
              "plus "
              "tard.");
}

std::string damagedPackageNotice(std::string_view packageName) {
    return fr("Le paquet ") + std::string(packageName) +
           fr(" est endommagé et n'a pas été installé. Il sera repris à la prochaine mise à jour.");
}

// The line is written as decimal text. The notice promises a resume at that same line;
// runScriptPackage passes at least 1 here, even when the connection goes before the first line.
std::string scriptConnectionLostNotice(std::string_view packageName, int line) {
    return fr("La connexion à la base de données a été perdue pendant le script ") +
           std::string(packageName) + fr(", à l'instruction ") + std::to_string(line) +
           fr(". Le script sera repris à cette instruction à la prochaine mise à jour.");
}

std::string diagNotCompletedNotice() {
    return fr("La renumérotation des codes de diagnostic n'a pas pu être terminée. Elle sera reprise à la "
              "prochaine mise à jour.");
}

} // namespace halvio
