// Shared pieces of the property-page tests: a K3 filter object of one
// component, and a page made by the module's class factory, connected to
// it and shown in a headless frame on the manual clock.
#ifndef K3_TESTS_PAGE_PAGE_SUPPORT_H
#define K3_TESTS_PAGE_PAGE_SUPPORT_H

#include "AmProp.h"
#include "AmShell.h"
#include "K3Alg.h"
#include "K3ClassIds.h"
#include "ModuleExports.h"
#include "TempRegistry.h"

#include "user/WinUser.h"

#include <gtest/gtest.h>

namespace pagetest {

// One filter object, held by its non-delegating reference.
class Filter {
public:
    explicit Filter(uint32_t code)
    {
        HRESULT hr = E_FAIL;
        cALGORITHM* alg = CreateK3Algorithm(code, kHostNative, k3::moduleInstance(), &hr);
        EXPECT_NE(alg, nullptr);
        m_shell = new AmShell(code, nullptr, k3::CLSID_K3Shuffler, alg, &hr);
        EXPECT_EQ(hr, S_OK);
        m_shell->NonDelegatingAddRef();
    }
    ~Filter() { m_shell->NonDelegatingRelease(); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    AmShell& shell() const { return *m_shell; }
    cALGORITHM& algorithm() const { return *m_shell->GetAlgorithm(); }
    IUnknown* unknown() const { return m_shell->NonDelegatingUnknown(); }

private:
    AmShell* m_shell;
};

// A page from the module's class factory (entry 11). Owns one reference.
inline IPropertyPage* createPage()
{
    IClassFactory* factory = nullptr;
    EXPECT_EQ(DllGetClassObject(k3::CLSID_K3PropertyPage, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    if (!factory)
        return nullptr;
    IPropertyPage* page = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    factory->Release();
    return page;
}

inline cAmProp* amProp(IPropertyPage* page)
{
    return dynamic_cast<cAmProp*>(page);
}

// Windows on a headless display, timers on the manual clock.
class HeadlessEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(k3user::SelectDisplay(k3user::Display::Headless));
        k3user::UseManualClock(true);
    }
};

// A top-level window for the page to live in.
class Frame {
public:
    explicit Frame(SIZE size = SIZE{600, 400})
    {
        m_window = CreateWindowExA(0, "K3PageTestFrame", "frame", WS_POPUP | WS_VISIBLE, 0, 0, size.cx, size.cy,
                                   nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(m_window, nullptr);
    }
    ~Frame()
    {
        if (IsWindow(m_window))
            DestroyWindow(m_window);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    HWND window() const { return m_window; }

    // Registered once per test program.
    static void registerClass()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "K3PageTestFrame";
        RegisterClassA(&wc);
    }

private:
    HWND m_window = nullptr;
};

// Whether `window` has a WM_TIMER for timer `id` waiting; takes it out.
inline bool takeTimer(HWND window, UINT_PTR id)
{
    MSG msg{};
    bool found = false;
    while (PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE))
        found = found || msg.wParam == id;
    return found;
}

} // namespace pagetest

#endif // K3_TESTS_PAGE_PAGE_SUPPORT_H
