// TdmAutomation.cpp
#include "HostInterfaces.h"

#include "Algorithm.h"
#include "ZerlaControls.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Hosts that count 0..999 mean the top of a continuous scale with 999.
constexpr int32_t kHostTopValue = 999;
// GetValueText turns a host value of 999 into this one before clamping, so the host's top position
// reaches the last state of a 0..1000 scale; 998 and below pass unchanged.
constexpr int32_t kScaleTopState = 1000;

} // namespace

// Gives null both when the site has no controls and when GetControl finds none. The methods taking
// an index turn that null into their own "no such control" answer: S_FALSE, 0 for the name length,
// or -1 from IsControlAutomated.
cCONTROLLER* TdmAutomation::control(int32_t index)
{
    CZerlaControls* controls = SiteControls();
    return controls ? controls->GetControl(index) : nullptr;
}

// [host thread]
HRESULT TdmAutomation::GetControlCount(int32_t* out)
{
    if (out == nullptr)
        return E_POINTER;
    CZerlaControls* controls = SiteControls();
    *out = controls ? int32_t(controls->GetControls().size()) : 0;
    return S_OK;
}

HRESULT TdmAutomation::GetAutomatableCount(int32_t* out)
{
    if (out == nullptr)
        return E_POINTER;
    CZerlaControls* controls = SiteControls();
    *out = controls ? int32_t(controls->GetAutomatable().size()) : 0;
    return S_OK;
}

HRESULT TdmAutomation::GetControlAutomationInfo(int32_t index, int32_t* info)
{
    const cCONTROLLER* c = control(index);
    if (c == nullptr)
        return S_FALSE;
    // The framework fills a long, which can be wider than the host's 32-bit word, so it writes to
    // a local that is narrowed afterwards. A null `info` is allowed and still returns the
    // control's own result.
    long states = 0;
    const long result = c->GetControlAutomationInfo(info ? &states : nullptr);
    if (info != nullptr)
        *info = int32_t(states);
    return HRESULT(result);
}

int32_t TdmAutomation::GetControlName(int32_t index, int32_t length, char* name)
{
    const cCONTROLLER* c = control(index);
    return c ? int32_t(c->GetControlNameOfLength(length, name)) : 0;
}

HRESULT TdmAutomation::GetControlState(int32_t index, int32_t* state)
{
    const cCONTROLLER* c = control(index);
    if (c == nullptr)
        return S_FALSE;
    if (state == nullptr)
        return E_POINTER;
    // As IZerlaAlgorithm::GetParamState answers for the lead parameter.
    *state = SiteAlgorithmAccess()->GetParamState(c->GetLeadParam());
    return S_OK;
}

// [host thread] The text is cut to kTdmValueTextChars: the caller's buffer
// has no size of its own, so the interface fixes one. The value is kept
// within the lead parameter's states, so a display function never sees a
// state its scale does not have.
HRESULT TdmAutomation::GetValueText(int32_t index, int32_t value, char* text)
{
    const cCONTROLLER* c = control(index);
    if (c == nullptr)
        return S_FALSE;
    if (text == nullptr)
        return E_POINTER;
    const sCONTROL_PARAM* p = SiteAlgorithm()->GetParam(c->GetLeadParam());
    std::string translated;
    // For example, 999 becomes 1000, and ClampState then pulls it into the parameter's own range.
    // Without a lead parameter the string stays empty, and the host gets "" with S_OK.
    if (p != nullptr)
        p->TranslateValueString(p->ClampState(value == kHostTopValue ? kScaleTopState : value), translated);
    const size_t n = std::min(translated.size(), size_t(kTdmValueTextChars - 1));
    std::memcpy(text, translated.data(), n);
    text[n] = '\0';
    return S_OK;
}

HRESULT TdmAutomation::SetControlValue(int32_t index, int32_t value)
{
    cCONTROLLER* c = control(index);
    if (c == nullptr)
        return S_FALSE;
    cALGORITHM* alg = SiteAlgorithm();
    // A null buffer means there is nothing to send. Otherwise this method owns the buffer and must
    // free it after sending, not before.
    if (BUFFER_HEADER* buffer = c->SetControllerValue(value)) {
        alg->SendBuffers(buffer, 0);
        alg->FreeBuffers(buffer);
    }
    return S_OK;
}

HRESULT TdmAutomation::SetAutomationCallback(int32_t index, intptr_t a, intptr_t b, bool automated,
                                             tAutoCallBack callback)
{
    cCONTROLLER* c = control(index);
    if (c == nullptr)
        return S_FALSE;
    // The callback decides whether the control is automatable: passing null withdraws it. The
    // automated flag is set separately, and the redraw below happens only while a plug-in window
    // exists.
    c->SetAutomatable(callback != nullptr);
    c->SetAutoCallBack(callback, a, b);
    c->SetAutomated(automated);
    if (SiteAlgorithm()->GetPluginWindow() != nullptr)
        c->DrawCntrl();
    return S_OK;
}

int32_t TdmAutomation::IsControlAutomated(int32_t index)
{
    const cCONTROLLER* c = control(index);
    // The index itself is the "yes", so control 0 answers 0. Callers must compare with -1 and not
    // test the result as a boolean.
    return c != nullptr && c->IsAutomated() ? index : -1;
}
