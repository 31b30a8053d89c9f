#pragma once
// The values behind a gauge (p1, p2) of either window: a 32-bit range and a progress held inside it.

#include <cstdint>
#include <string>

namespace halvio {

class GaugeRange {
public:
    std::int32_t minimum() const { return m_minimum; }
    std::int32_t maximum() const { return m_maximum; }
    // The stored progress, always within [minimum, maximum].
    std::int32_t progress() const { return m_progress; }

    // A bound that would cross the other one is refused (std::out_of_range); moving a bound past the
    // progress brings the progress along, as a progress set outside the range is held at the bound.
    void setMinimum(std::int32_t value);
    void setMaximum(std::int32_t value);
    void setProgress(std::int32_t value);

    // (progress - minimum) * 100 / (maximum - minimum), fraction dropped; 0 when the range is empty.
    int percentDone() const;
    // What the gauge writes in its middle: the percentage followed by "%".
    std::string shownText() const;
    // The filled part of a bar `width` pixels wide.
    int filledWidth(int width) const;

    bool operator==(const GaugeRange&) const = default;

private:
    std::int32_t m_minimum = 0;
    std::int32_t m_maximum = 100;
    std::int32_t m_progress = 0;
};

} // namespace halvio
