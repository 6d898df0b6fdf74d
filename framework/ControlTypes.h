// ControlTypes.h - the small window-side types the control classes speak in.
// Points, rectangles, colour words and drawing handles are the platform's
// (win/WinTypes.h); this adds the framework's colour helpers and the keys
// the controls answer to.
#ifndef K3_FRAMEWORK_CONTROL_TYPES_H
#define K3_FRAMEWORK_CONTROL_TYPES_H

#include "win/WinTypes.h"

#include <cstdint>

constexpr COLORREF ZRGB(uint8_t red, uint8_t green, uint8_t blue) { return RGB(red, green, blue); }
constexpr uint8_t ZRValue(COLORREF c) { return GetRValue(c); }
constexpr uint8_t ZGValue(COLORREF c) { return GetGValue(c); }
constexpr uint8_t ZBValue(COLORREF c) { return GetBValue(c); }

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
