/*
 * Turns the HTTP client's byte counts into the window's two gauges, the pc of the current row and
 * paced repaints. HTTPWorkBegin sets the current-file gauge's maximum, and each HTTPWork then
 * moves both gauges and updates pc while tmem is in editing. It records whether anything visible
 * changed and repaints when that is due. run.runningTotal offsets the all-files gauge, while
 * run.progressRepaintPending and run.lastProgressRepaint carry the pacing from one event to the
 * next. transferProgressEvents binds the handlers to a run that must outlive them.
 */
#include "TransferProgress.h"

#include "HttpEvents.h"
#include "Model.h"
#include "RunContext.h"
#include "RunView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace halvio {

namespace {

// Saturates instead of wrapping: a count of 3,000,000,000 becomes 2,147,483,647.
std::int32_t clampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The whole per cent a gauge shows, which is all its bar can show of a change.
std::int64_t shownPercent(const RunView& view, GaugeId gauge) {
    const std::int64_t minimum = view.gaugeMinimum(gauge);
    const std::int64_t span = std::int64_t{view.gaugeMaximum(gauge)} - minimum;
    // A gauge whose maximum does not exceed its minimum shows 0 per cent, which also avoids a
    // division by zero.
    if (span <= 0)
        return 0;
    // Integer division truncates: a progress of 499 on 0..1000 gives 49, so moves within one whole
    // per cent are not counted as visible.
    return (view.gaugeProgress(gauge) - minimum) * 100 / span;
}

// Returns whether anything the window shows has changed. Throws where the percentage cannot be
// computed, which skips what follows it.
bool updateShownProgress(RunContext& run, std::int64_t count) {
    RunView& view = run.view;
    PackageTable& tmem = run.model.tmem;
    const std::int64_t p1Before = shownPercent(view, GaugeId::CurrentFile);
    const std::int64_t p2Before = shownPercent(view, GaugeId::AllFiles);

    view.setGaugeProgress(GaugeId::CurrentFile, clampToInt32(count));
    // The all-files gauge adds the bytes of earlier files: a runningTotal of 5000 and a count of
    // 200 set it to 5200.
    view.setGaugeProgress(GaugeId::AllFiles, clampToInt32(std::int64_t{run.runningTotal} + count));
    bool changed = shownPercent(view, GaugeId::CurrentFile) != p1Before ||
                   shownPercent(view, GaugeId::AllFiles) != p2Before;

    // pc is written only while tmem is in editing, and an unchanged value is not written, so it
    // does not mark a change.
    if (tmem.isEditing()) {
        // roundedPercent throws on a zero maximum; HTTPWork catches this, so pc stays as it was
        // while the gauges keep their new positions.
        const std::int16_t percent =
            roundedPercent(view.gaugeProgress(GaugeId::CurrentFile), view.gaugeMaximum(GaugeId::CurrentFile));
        if (tmem.current().pc != percent) {
            tmem.setPc(percent);
            changed = true;
        }
    }
    return changed;
}

} // namespace

std::int16_t roundedPercent(std::int32_t progress, std::int32_t maximum) {
    if (maximum == 0)
        throw std::domain_error("percentage of a transfer of no expected size");
    // The default rounding mode sends a half to the even neighbour.
    const double percent = std::nearbyint(static_cast<double>(progress) / maximum * 100.0);
    // A quotient beyond the int16 range, such as a progress more than about 327 times its maximum,
    // throws instead of overflowing the cast.
    if (percent < std::numeric_limits<std::int16_t>::min() ||
        percent > std::numeric_limits<std::int16_t>::max())
        throw std::range_error("percentage out of range");
    return static_cast<std::int16_t>(percent);
}

void HTTPWorkBegin(RunContext& run, std::int64_t expectedCount) {
    run.view.setGaugeMaximum(GaugeId::CurrentFile, clampToInt32(expectedCount));
}

void HTTPWork(RunContext& run, std::int64_t count) {
    try {
        if (updateShownProgress(run, count))
            run.progressRepaintPending = true;
        const RunView& view = run.view;
        const std::int32_t maximum = view.gaugeMaximum(GaugeId::CurrentFile);
        // lastByte needs a positive maximum, so a transfer of unknown size (maximum 0) never
        // forces a repaint.
        const bool lastByte = maximum > 0 && view.gaugeProgress(GaugeId::CurrentFile) >= maximum;
        const auto now = run.steadyNow();
        // A repaint needs a pending change and either the last byte or 40 ms since the last
        // repaint. Changes at 10 ms and 30 ms after a repaint wait for the first event at 40 ms or
        // later.
        if (run.progressRepaintPending &&
            (lastByte || now - run.lastProgressRepaint >= kProgressRepaintInterval)) {
            run.progressRepaintPending = false;
            run.lastProgressRepaint = now;
            run.view.repaintNow();
        }
    } catch (const std::exception&) {
        // A failed progress update never breaks a transfer.
    }
    // This call is outside the try, so the window handles its messages even when the update
    // failed.
    run.view.processMessages();
}

void HTTPStatus(RunContext& run, const std::string& statusText) {
    run.view.setStatusText(statusText);
}

platform::HttpEvents transferProgressEvents(RunContext& run) {
    platform::HttpEvents events;
    // The lambdas capture run by reference, so the events must not outlive it.
    events.workBegin = [&run](std::int64_t expected) { HTTPWorkBegin(run, expected); };
    events.work = [&run](std::int64_t count) { HTTPWork(run, count); };
    events.status = [&run](const std::string& text) { HTTPStatus(run, text); };
    return events;
}

} // namespace halvio
