#pragma once
// The crash report's dialog on the Qt window: a critical message box with the report's French text,
// the details behind its button, closed by itself after the report's time-out.

#include <string>

namespace halvio {

class CrashReport;

void showCrashReportDialog(const CrashReport& report, const std::string& details);

} // namespace halvio
