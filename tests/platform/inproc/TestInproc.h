// TestInproc.h - what the platform tests and their small in-process server
// share: the server's class IDs and its one interface.
#ifndef K3_TESTS_PLATFORM_TEST_INPROC_H
#define K3_TESTS_PLATFORM_TEST_INPROC_H

#include "com/ComTypes.h"

// A class the server creates, and one it lists but whose creation routine
// refuses (E_ACCESSDENIED, no object).
constexpr CLSID CLSID_TestCounter = {0x6B3A0D21, 0x5E7C, 0x4F10, {0x9A, 0x41, 0x2C, 0x7D, 0x11, 0x80, 0x3E, 0x01}};
constexpr CLSID CLSID_TestRefused = {0x6B3A0D21, 0x5E7C, 0x4F10, {0x9A, 0x41, 0x2C, 0x7D, 0x11, 0x80, 0x3E, 0x02}};

constexpr IID IID_ITestCounter = {0x6B3A0D21, 0x5E7C, 0x4F10, {0x9A, 0x41, 0x2C, 0x7D, 0x11, 0x80, 0x3E, 0x10}};

struct ITestCounter : IUnknown {
    virtual LONG Increment() = 0;
    // The class ID the creation routine found in its exchange block.
    virtual CLSID CreatedAs() = 0;

protected:
    ~ITestCounter() = default;
};

// Exported besides the two COM entry points: the server's own live-object
// count, to show that each module counts its own objects.
using TestInprocObjectCountFn = LONG (*)();
using TestInprocCreateKeyFn = LONG (*)(const char* path);

#endif // K3_TESTS_PLATFORM_TEST_INPROC_H
