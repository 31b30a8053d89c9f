/*
 * Keeps a gauge's progress within its bounds and scales it to a percentage or a bar width. Every
 * setter leaves minimum <= progress <= maximum, and both readers divide progress - minimum by
 * maximum - minimum in 64 bits.
 */
#include "GaugeRange.h"

#include <algorithm>
#include <stdexcept>

namespace halvio {

namespace {
// The range and the offset in 64 bits: a 32-bit range may span more than 2^31.
std::int64_t span(std::int32_t from, std::int32_t to) {
    return static_cast<std::int64_t>(to) - from;
}
} // namespace

void GaugeRange::setMinimum(std::int32_t value) {
    // The throw comes before any change, so a refused bound leaves the gauge as it was.
    if (value > m_maximum)
        throw std::out_of_range("Gauge: minimum " + std::to_string(value) + " above the maximum " +
                                std::to_string(m_maximum));
    m_minimum = value;
    m_progress = std::max(m_progress, m_minimum);
}

void GaugeRange::setMaximum(std::int32_t value) {
    if (value < m_minimum)
        throw std::out_of_range("Gauge: maximum " + std::to_string(value) + " below the minimum " +
                                std::to_string(m_minimum));
    m_maximum = value;
    m_progress = std::min(m_progress, m_maximum);
}

void GaugeRange::setProgress(std::int32_t value) {
    m_progress = std::clamp(value, m_minimum, m_maximum);
}

int GaugeRange::percentDone() const {
    const std::int64_t range = span(m_minimum, m_maximum);
    if (range == 0)
        return 0;
    // With minimum 10, maximum 30 and progress 25, this gives 15 * 100 / 20 = 75.
    return static_cast<int>(span(m_minimum, m_progress) * 100 / range);
}

std::string GaugeRange::shownText() const {
    return std::to_string(percentDone()) + "%";
}

int GaugeRange::filledWidth(int width) const {
    const std::int64_t range = span(m_minimum, m_maximum);
    if (range == 0 || width <= 0)
        return 0;
    // The same example with width 200 fills 150 pixels.
    return static_cast<int>(span(m_minimum, m_progress) * width / range);
}

} // namespace halvio
