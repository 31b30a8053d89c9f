/*
 * Reads the process's peak resident size from /proc/self/status and resets it through
 * /proc/self/clear_refs, so these helpers work only on Linux.
 */
#include "PeakMemory.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace halvio::test {

// The VmHWM value is given in kB. substr(6) drops the "VmHWM:" prefix, stoul skips the leading
// blanks and stops at " kB", and the result is multiplied by 1024. For example, "VmHWM:   20480
// kB" gives 20971520. Throws when no VmHWM line is found.
std::size_t peakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoul(line.substr(6)) * 1024;
    throw std::runtime_error("no VmHWM");
}

// The stream is a temporary, so it is flushed and closed at the end of the statement. A failure to
// open or write is not reported.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace halvio::test
