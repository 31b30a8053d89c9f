/*
 * Draws a progress bar widget whose numbers come from a GaugeRange. Each setter takes a snapshot
 * of the look (percentage and filled width in pixels), changes the range, then repaints only if
 * the snapshot differs. paintEvent draws a black frame, a white inside and a black fill, then
 * draws the text twice, each time clipped to one part.
 */
#include "Gauge.h"

#include <QPainter>

#include <algorithm>

namespace halvio {

namespace {
constexpr int kBorder = 1;
} // namespace

Gauge::Gauge(QWidget* parent) : QWidget(parent) {
    // paintEvent covers every pixel of rect(), so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Gauge::setMinimum(std::int32_t value) {
    // The snapshot is taken before the range changes, so updateIfChanged compares old with new.
    const Look before = look();
    m_range.setMinimum(value);
    updateIfChanged(before);
}

void Gauge::setMaximum(std::int32_t value) {
    const Look before = look();
    m_range.setMaximum(value);
    updateIfChanged(before);
}

void Gauge::setProgress(std::int32_t value) {
    const Look before = look();
    m_range.setProgress(value);
    updateIfChanged(before);
}

QString Gauge::shownText() const {
    return QString::fromStdString(m_range.shownText());
}

int Gauge::fillWidth() const {
    // Removes the 1-pixel border on each side and clamps at 0. For example, a 176-pixel widget
    // gives the range 174 pixels to fill.
    return m_range.filledWidth(std::max(0, width() - 2 * kBorder));
}

Gauge::Look Gauge::look() const {
    return {percentDone(), fillWidth()};
}

void Gauge::updateIfChanged(const Look& before) {
    if (look() != before)
        update();
}

QSize Gauge::sizeHint() const {
    return {176, 19};
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect outer = rect();
    const QRect inner = outer.adjusted(kBorder, kBorder, -kBorder, -kBorder);
    painter.fillRect(outer, Qt::black);
    painter.fillRect(inner, Qt::white);
    const QRect filled(inner.left(), inner.top(), fillWidth(), inner.height());
    painter.fillRect(filled, Qt::black);

    // The text reads black over the empty part and white over the filled part.
    const QString text = shownText();
    painter.setFont(font());
    painter.setClipRect(inner);
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, text);
    // The second pass draws only inside the fill, in white, over the black pass.
    painter.setClipRect(filled);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
}

} // namespace halvio
