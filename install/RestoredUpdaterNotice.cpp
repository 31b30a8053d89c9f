/*
 * Reads the copy tool's trace, deletes its file, and turns it into one French log line. The line
 * gives the date when the trace has one, and the reason with its control characters shown.
 */
#include "RestoredUpdaterNotice.h"

#include "CopyToolTrace.h"
#include "Files.h"
#include "ProgramPath.h"
#include "ShownText.h"
#include "Windows1252.h"

#include <fstream>

namespace halvio {

std::optional<std::string> takeRestoredUpdaterNotice(const std::string& programFolder) {
    const std::string path = platform::joinPath(programFolder, kCopyToolTraceName);
    if (!platform::fileExists(path))
        return std::nullopt;
    // At most kCopyToolTraceLimit bytes are read. The resize to gcount keeps only what arrived, so
    // a shorter trace leaves no trailing zeros.
    std::string text(kCopyToolTraceLimit, '\0');
    std::ifstream file(path, std::ios::binary);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    file.close();
    platform::deleteFile(path);

    const CopyToolTrace trace = parseCopyToolTrace(text);
    std::string line = fr("La nouvelle version du programme de mise à jour n'a pas démarré : la version "
                          "précédente a été remise en place");
    if (trace.when)
        line += " le " + DateTimeText(*trace.when);
    return line + " (" + withControlsShown(trace.reason) + ").";
}

} // namespace halvio
