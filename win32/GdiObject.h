#pragma once
// Ownership of the GDI objects the window makes (fonts, brushes): deleted with their owner.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace halvio::win32 {

struct GdiObjectDeleter {
    void operator()(void* object) const noexcept {
        if (object)
            DeleteObject(static_cast<HGDIOBJ>(object));
    }
};

template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

using Font = GdiObject<HFONT>;
using Brush = GdiObject<HBRUSH>;

// A font given in pixels, as the window was designed at 96 dots per inch.
inline Font pixelFont(const char* family, int pixelSize, bool bold = false) {
    return Font(CreateFontA(-pixelSize, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                            family));
}

inline Brush solidBrush(COLORREF colour) {
    return Brush(CreateSolidBrush(colour));
}

} // namespace halvio::win32
