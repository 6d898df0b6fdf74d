// ITdmAutomation.h - control automation for DSP-card hosts. Controls are
// addressed by their position in the panel's full control list (not the
// automatable list the media parameters use). A bad index answers 1 (S_FALSE)
// unless said otherwise, and changes nothing.
//
// The IID is this system's own and never changes: hosts compile it in.
#ifndef K3_PLUGIN_SHELL_ITDMAUTOMATION_H
#define K3_PLUGIN_SHELL_ITDMAUTOMATION_H

#include "Controller.h"
#include "com/ComTypes.h"

#include <cstdint>

// {93585674-78A7-4604-AC2D-B3A3DC4FBEF8}
inline constexpr GUID IID_ITdmAutomation = {0x93585674, 0x78A7, 0x4604, {0xAC, 0x2D, 0xB3, 0xA3, 0xDC, 0x4F, 0xBE, 0xF8}};

// GetValueText's buffer must hold this many bytes; longer texts are cut.
constexpr uint32_t kTdmValueTextChars = 32;

// Every operation: [host thread].
struct ITdmAutomation : IUnknown {
    virtual HRESULT GetControlCount(int32_t* out) = 0;                            // 3
    virtual HRESULT GetAutomatableCount(int32_t* out) = 0;                        // 4
    // The control's answer: 1 automatable, 0 not; *info its lead's states.
    virtual HRESULT GetControlAutomationInfo(int32_t index, int32_t* info) = 0;   // 5
    // Characters written (the control's name for `length` bytes); 0 for a bad index.
    virtual int32_t GetControlName(int32_t index, int32_t length, char* name) = 0; // 6
    virtual HRESULT GetControlState(int32_t index, int32_t* state) = 0;           // 7
    // The lead parameter's text for `value` (999, a host's top, reads as 1000,
    // the top of a continuous scale; values beyond the scale read as its ends).
    virtual HRESULT GetValueText(int32_t index, int32_t value, char* text) = 0;   // 8
    // Sets the lead parameter as automation does; coefficients installed.
    virtual HRESULT SetControlValue(int32_t index, int32_t value) = 0;            // 9
    virtual HRESULT SetAutomationCallback(int32_t index, intptr_t a, intptr_t b, bool automated,
                                          tAutoCallBack callback) = 0;            // 10
    // index when the control is marked automated, else -1.
    virtual int32_t IsControlAutomated(int32_t index) = 0;                        // 11

protected:
    ~ITdmAutomation() = default;
};

#endif // K3_PLUGIN_SHELL_ITDMAUTOMATION_H
