#pragma once
// What the updater tells of a self-update that did not hold: the copy tool put the previous updater
// back and left its trace (common/CopyToolTrace.h) beside the program.

#include <optional>
#include <string>

namespace halvio {

// The log line (Windows-1252) for the trace left in programFolder, whose file is then deleted so that
// the next run does not tell it again; nothing when there is no trace.
std::optional<std::string> takeRestoredUpdaterNotice(const std::string& programFolder);

} // namespace halvio
