/*
 * Paints a Win32 owner-drawn gauge from a GaugeRange. It draws the frame, the white inside and the
 * black fill, then draws the centred text twice with different clip areas.
 */
#include "GaugePainting.h"

#include <string>

namespace halvio::win32 {

namespace {
constexpr int kBorder = 1;

void drawCentred(HDC dc, const RECT& area, const std::string& text, COLORREF colour) {
    SetTextColor(dc, colour);
    RECT place = area;
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &place, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}
} // namespace

void paintGauge(const DRAWITEMSTRUCT& item, const GaugeRange& range) {
    HDC dc = item.hDC;
    const RECT outer = item.rcItem;
    const RECT inner{outer.left + kBorder, outer.top + kBorder, outer.right - kBorder, outer.bottom - kBorder};
    FillRect(dc, &outer, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    FillRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The fill is measured in the inside width, so it never covers the frame.
    const RECT filled{inner.left, inner.top, inner.left + range.filledWidth(inner.right - inner.left), inner.bottom};
    FillRect(dc, &filled, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

    const std::string text = range.shownText();
    // A transparent background keeps each text pass from painting over the bar behind it.
    SetBkMode(dc, TRANSPARENT);
    const int saved = SaveDC(dc);
    // Clips to the unfilled part for the black text. SaveDC and RestoreDC undo the clip before the
    // next pass.
    IntersectClipRect(dc, filled.right, inner.top, inner.right, inner.bottom);
    drawCentred(dc, inner, text, RGB(0, 0, 0));
    RestoreDC(dc, saved);
    const int savedAgain = SaveDC(dc);
    // The white pass is clipped to the filled part only.
    IntersectClipRect(dc, filled.left, filled.top, filled.right, filled.bottom);
    drawCentred(dc, inner, text, RGB(255, 255, 255));
    RestoreDC(dc, savedAgain);
}

} // namespace halvio::win32
