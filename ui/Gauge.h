#pragma once
// The gauges p1 and p2: a horizontal bar, black on white, with the whole percentage in its middle.

#include "GaugeRange.h"

#include <QWidget>

#include <cstdint>

namespace halvio {

class Gauge : public QWidget {
    Q_OBJECT

public:
    explicit Gauge(QWidget* parent = nullptr);

    std::int32_t minimum() const { return m_range.minimum(); }
    std::int32_t maximum() const { return m_range.maximum(); }
    // The stored progress, always within [minimum, maximum].
    std::int32_t progress() const { return m_range.progress(); }

    // As GaugeRange's; the gauge repaints when what it shows moved.
    void setMinimum(std::int32_t value);
    void setMaximum(std::int32_t value);
    void setProgress(std::int32_t value);

    int percentDone() const { return m_range.percentDone(); }
    // What the gauge writes in its middle: the percentage followed by "%".
    QString shownText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        int percent;
        int fill;
        bool operator==(const Look&) const = default;
    };
    Look look() const;
    int fillWidth() const;
    // Repaints only when the percentage or the filled width moved: setProgress runs for every
    // piece of a download and must stay cheap.
    void updateIfChanged(const Look& before);

    GaugeRange m_range;
};

} // namespace halvio
