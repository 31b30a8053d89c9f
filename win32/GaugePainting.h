#pragma once
// The gauges p1 and p2 on the Win32 window: owner-drawn statics painted as the Qt window paints
// them, a black frame, a black bar on white, and the whole percentage in the middle that reads black
// over the empty part and white over the filled part.

#include "GaugeRange.h"

#include <windows.h>

namespace halvio::win32 {

void paintGauge(const DRAWITEMSTRUCT& item, const GaugeRange& range);

} // namespace halvio::win32
