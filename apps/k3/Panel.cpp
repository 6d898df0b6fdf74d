/*
 * Shows a plug-in's property page in a window, either live on an X11 display until it is closed or
 * times out, or headless as a single PNG. runPanel picks the display, loads presets and states
 * into a PluginInstance, then stacks three objects: PageSite, PageHost, which gets and connects
 * the page, and Frame, which owns the window sized from it. Window messages reach the page's host
 * through g_host, because frameProc is a plain callback. A normal run deactivates the page while
 * its parent window exists, then destroys the window, then releases the page. Output files are
 * committed last.
 */
#include "Panel.h"

#include "AtomicFile.h"
#include "HostError.h"
#include "ModuleRegistration.h"
#include "PluginInstance.h"

#include "com/ComApi.h"
#include "dshow/DShowInterfaces.h"
#include "dshow/PropertyPage.h"
#include "dshow/StaticFilterPreset.h"
#include "user/WinUser.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace k3host {

namespace {

constexpr char kFrameClass[] = "K3PanelFrame";
constexpr UINT_PTR kCloseTimerId = 7;
// One period of the panel's refresh timer: what --render lets pass before
// it draws, so that meters, lights and graph show the plug-in's values.
constexpr DWORD kRefreshMs = 80;

std::string hresultText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}

// k3 as the page's frame: the page is never dirty (changes act at once), so
// there is nothing to hear; the site only has to exist.
class PageSite final : public IPropertyPageSite {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++m_refs); }
    // Reaching zero deletes nothing: the object's lifetime is its scope in runPanel, and the count
    // only answers COM's calls.
    ULONG Release() override { return ULONG(--m_refs); } // lives on k3's stack
    HRESULT OnStatusChange(DWORD) override { return S_OK; }
    HRESULT GetLocaleID(DWORD* localeId) override
    {
        if (!localeId)
            return E_POINTER;
        *localeId = 0x0409;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown** container) override
    {
        // The out pointer is cleared even though the call is refused, so a caller that ignores the
        // result finds null and not garbage.
        if (container)
            *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT TranslateAccelerator(void*) override { return S_FALSE; }
    long refs() const { return m_refs; }

private:
    std::atomic<long> m_refs{0};
};

// The page, from the filter's page list through the page's class object,
// connected to the filter and given k3 as its site; torn down in reverse.
class PageHost {
public:
    // Each step that fails after the page exists calls release() before throwing, because the
    // destructor does not run for an object whose constructor throws. The m_sited and m_connected
    // flags record how far it got.
    PageHost(PluginInstance& plugin, PageSite& site) : m_site(site)
    {
        IUnknown* filter = reinterpret_cast<IUnknown*>(plugin.filter());
        ISpecifyPropertyPages* specify = nullptr;
        HRESULT hr = filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
        if (FAILED(hr) || !specify)
            throw HostError(kExitModule, "the component offers no property page (" + hresultText(hr) + ")");
        CAUUID pages{};
        hr = specify->GetPages(&pages);
        specify->Release();
        if (FAILED(hr) || pages.cElems == 0 || !pages.pElems) {
            CoTaskMemFree(pages.pElems);
            throw HostError(kExitModule, "the component lists no property page (" + hresultText(hr) + ")");
        }
        // Only the first page listed is shown. Its class id is copied out before the array, which
        // belongs to the caller, is freed.
        const CLSID pageClass = pages.pElems[0];
        CoTaskMemFree(pages.pElems);
        hr = CoCreateInstance(pageClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                              reinterpret_cast<void**>(&m_page));
        if (FAILED(hr) || !m_page)
            throw HostError(kExitModule, "cannot create the property page (" + hresultText(hr) + ")");
        hr = m_page->SetPageSite(&m_site);
        if (FAILED(hr)) {
            release();
            throw HostError(kExitModule, "the property page refused its site (" + hresultText(hr) + ")");
        }
        m_sited = true;
        hr = m_page->SetObjects(1, &filter);
        if (FAILED(hr)) {
            release();
            throw HostError(kExitModule, "the property page cannot connect to the filter (" + hresultText(hr) + ")");
        }
        m_connected = true;
        PROPPAGEINFO info{};
        hr = m_page->GetPageInfo(&info);
        // The strings are the caller's to free and k3 uses none of them. The struct starts zeroed,
        // so after a failed call these free null, which does nothing.
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
        if (FAILED(hr) || info.size.cx <= 0 || info.size.cy <= 0) {
            release();
            throw HostError(kExitModule, "the property page gives no size (" + hresultText(hr) + ")");
        }
        m_size = info.size;
    }
    ~PageHost() { release(); }
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    SIZE size() const { return m_size; }

    void activate(HWND frame)
    {
        const RECT r{0, 0, m_size.cx, m_size.cy};
        const HRESULT hr = m_page->Activate(frame, &r, FALSE);
        if (FAILED(hr))
            throw HostError(kExitDisplay, "cannot show the property page (" + hresultText(hr) + ")");
        m_active = true;
    }
    void deactivate()
    {
        // Reached from WM_CLOSE, from runPanel after a drawing and from release(). The flag makes
        // the later calls do nothing, and it is cleared before the call so that a nested one
        // cannot deactivate twice.
        if (m_active) {
            m_active = false;
            m_page->Deactivate();
        }
    }

private:
    // Undoes only the steps that succeeded, last one first: hide, disconnect from the filter, take
    // back the site, drop the reference. With m_page null it returns at once, so a second call is
    // harmless.
    void release()
    {
        if (!m_page)
            return;
        deactivate();
        if (m_connected)
            m_page->SetObjects(0, nullptr);
        if (m_sited)
            m_page->SetPageSite(nullptr);
        m_page->Release();
        m_page = nullptr;
    }

    PageSite& m_site;
    IPropertyPage* m_page = nullptr;
    SIZE m_size{};
    bool m_sited = false, m_connected = false, m_active = false;
};

PageHost* g_host = nullptr; // the frame's page while the frame lives

LRESULT frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        // Windows timers repeat, so this one is killed before the close is posted. Other timer ids
        // fall through to the default handling.
        if (wParam == kCloseTimerId) {
            // The time is up: close as the user would.
            KillTimer(window, kCloseTimerId);
            PostMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_CLOSE:
        // The page goes first, while its parent is still whole.
        if (g_host)
            g_host->deactivate();
        DestroyWindow(window);
        return 0;
    // Ends runMessageLoop: the quit message makes GetMessageA return 0.
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The top-level window the page lives in, client area the page's size.
class Frame {
public:
    // A drawing has no frame around it: a plain popup is exactly the page.
    Frame(const std::string& title, SIZE size, bool render)
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = frameProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kFrameClass;
        m_registered = RegisterClassA(&wc) != 0;
        if (!m_registered)
            throw HostError(kExitDisplay, "cannot register the panel's frame window class");
        m_window = CreateWindowExA(0, kFrameClass, title.c_str(),
                                   render ? WS_POPUP : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0,
                                   size.cx, size.cy, nullptr, nullptr, nullptr, nullptr);
        if (!m_window)
            throw HostError(kExitDisplay, "cannot create the panel's window");
        // Whatever the frame adds around its client area, the page gets
        // exactly its size.
        RECT client{};
        GetClientRect(m_window, &client);
        // If a 400 x 300 window came out with a 394 x 272 client area, dx is 6 and dy is 28, and
        // the window grows to 406 x 328, which leaves the page its 400 x 300.
        const int dx = size.cx - (client.right - client.left);
        const int dy = size.cy - (client.bottom - client.top);
        if (dx != 0 || dy != 0)
            MoveWindow(m_window, 0, 0, size.cx + dx, size.cy + dy, FALSE);
    }
    ~Frame()
    {
        // After a WM_CLOSE the window is already destroyed while m_window still holds its handle,
        // hence the IsWindow test. The class can be unregistered only once no window uses it.
        if (m_window && IsWindow(m_window))
            DestroyWindow(m_window);
        if (m_registered)
            UnregisterClassA(kFrameClass, nullptr);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    HWND window() const { return m_window; }

private:
    HWND m_window = nullptr;
    bool m_registered = false;
};

void chooseDisplay(bool render)
{
    if (render) {
        if (!k3user::SelectDisplay(k3user::Display::Headless))
            throw HostError(kExitDisplay, "cannot switch to drawing without a display");
        // With the clock under manual control time moves only through AdvanceClock, so a drawing
        // does not depend on how fast the machine runs.
        k3user::UseManualClock(true);
        return;
    }
    if (!k3user::SelectDisplay(k3user::Display::X11))
        throw HostError(kExitDisplay, "no display to open the panel on: set DISPLAY, or draw it with --render FILE.png");
}

void runMessageLoop()
{
    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace

int runPanel(const CommandLine& cl)
{
    const PanelOptions& o = cl.panel;
    installInterruptCleanup();
    const bool render = !o.render.empty();
    chooseDisplay(render);

    ensureRegistered(false);
    PluginInstance plugin(cl.component);
    // Presets come first and state files second, each in the order given, so a later one acts on
    // top of what the earlier ones set.
    for (const std::string& p : o.presets)
        plugin.loadPreset(p);
    for (const std::string& f : o.loadStates)
        plugin.loadState(f);
    // Claimed before the panel opens, so that an unwritable name is said at
    // once rather than after the user's work.
    std::optional<AtomicFile> state, picture;
    if (!o.saveState.empty())
        state.emplace(o.saveState, "state file");
    if (render)
        picture.emplace(o.render, "picture");

    // Declared outside the block so that it outlives the host, whose release() still has the page
    // give up its site.
    PageSite site;
    {
        PageHost host(plugin, site);
        Frame frame(plugin.algorithmName(), host.size(), render);
        // Set only after the frame is built, so messages sent during creation find null, which
        // frameProc allows for. Forget is destroyed before frame and host, so the pointer never
        // outlasts the host.
        g_host = &host;
        struct Forget {
            ~Forget() { g_host = nullptr; }
        } forget;
        host.activate(frame.window());
        ShowWindow(frame.window(), SW_SHOW);
        if (render) {
            // One refresh of the panel, then the picture.
            k3user::PumpMessages();
            k3user::AdvanceClock(kRefreshMs);
            k3user::PumpMessages();
            // The picture is written by path, to the temporary name, so the descriptor held on
            // that file is closed first.
            picture->closeFd();
            if (!k3user::WriteWindowPng(frame.window(), picture->tempPath().c_str()))
                throw HostError(kExitOutput, "cannot write picture '" + o.render + "'");
            host.deactivate();
        } else {
            if (o.timeout) {
                // Rounded up to whole milliseconds: 0.0004 s gives 1 rather than 0, and 1.5 s
                // gives 1500.
                const double ms = std::ceil(*o.timeout * 1000.0);
                SetTimer(frame.window(), kCloseTimerId, UINT(ms), nullptr);
            }
            runMessageLoop();
        }
    }
    // Saved after the page is gone but while the plug-in lives, so the file holds the settings as
    // the user left them. An exception in saveState skips both commits.
    if (state) {
        state->closeFd();
        plugin.saveState(state->tempPath(), o.saveState);
        state->commit();
    }
    if (picture)
        picture->commit();
    return kExitOk;
}

} // namespace k3host
