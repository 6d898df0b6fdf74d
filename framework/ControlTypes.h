// ControlTypes.h - the small window-side types the control classes speak in:
// points, 32-bit rectangles, colour words and drawing handles. The panel
// window's layer gives the handles their meaning; until a window exists
// they are opaque placeholders that nothing dereferences.
#ifndef K3_FRAMEWORK_CONTROL_TYPES_H
#define K3_FRAMEWORK_CONTROL_TYPES_H

#include "win/WinTypes.h"

#include <cstdint>

using HDC = void*;
using HRGN = void*;
using COLORREF = uint32_t; // 0x00BBGGRR

constexpr COLORREF ZRGB(uint8_t red, uint8_t green, uint8_t blue)
{
    return COLORREF(red) | (COLORREF(green) << 8) | (COLORREF(blue) << 16);
}
constexpr uint8_t ZRValue(COLORREF c) { return uint8_t(c); }
constexpr uint8_t ZGValue(COLORREF c) { return uint8_t(c >> 8); }
constexpr uint8_t ZBValue(COLORREF c) { return uint8_t(c >> 16); }

// A point in panel pixels, origin at the panel's top-left corner, y down.
struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

// A window rectangle: 32-bit left, top, right, bottom (right and bottom
// exclusive).
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Virtual-key codes the controls answer to.
enum : long {
    kVkReturn = 0x0D,
    kVkSpace = 0x20,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkTab = 0x09,
};

#endif // K3_FRAMEWORK_CONTROL_TYPES_H
