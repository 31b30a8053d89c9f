#include "RunOutcome.h"

#include "Windows1252.h"

namespace halvio {

namespace {
// A cause may come from a notice of several lines; the outcome stays one line of the log.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}
} // namespace

std::string outcomeLine(const RunOutcome& outcome) {
    const std::string heading = fr("===== Fin de la mise à jour : ");
    switch (outcome.result) {
    case RunResult::Completed:
        return heading + fr("terminée.");
    case RunResult::Failed:
        return heading + fr("échec, ") + oneLine(outcome.cause);
    case RunResult::Abandoned:
        return heading + fr("abandonnée.");
    case RunResult::NotRun:
        break;
    }
    return heading + fr("fermée avant la fin.");
}

} // namespace halvio
