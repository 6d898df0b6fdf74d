// K3Lv2Ui.cpp - the K3 panel as the LV2 UI of the bundle's plug-ins. The UI
// reaches the running plug-in through instance-access and shows the module's
// own property page on its filter object, exactly as a DirectShow host does:
// the page's class from ISpecifyPropertyPages, the page from the module's
// class factory, connected and activated inside a frame window of ours that
// lives inside the host's parent window. The panel changes the filter
// directly; the host's idle calls run the window system (timers for meters
// and graph, input, painting) and report the panel's changes to the host's
// control ports, so its automation and its saved sessions follow the panel.
#include "K3Lv2Instance.h"
#include "K3Module.h"

#include "AmProp.h"
#include "IK3HostAccess.h"
#include "PanelWindow.h"

#include "com/ComApi.h"
#include "dshow/DShowGuids.h"
#include "dshow/DShowInterfaces.h"
#include "dshow/PropertyPage.h"
#include "dshow/StaticFilterPreset.h"
#include "user/WinUser.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace k3lv2;

constexpr char kUiUri[] = "urn:k3:ui";
constexpr char kFrameClass[] = "K3Lv2UiFrame";

using GetClassObjectFunc = HRESULT (*)(REFCLSID, REFIID, void**);

// The page's site: changes act at once, so there is nothing to hear.
class PageSite final : public IPropertyPageSite {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; } // lives as long as the UI
    ULONG Release() override { return 1; }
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
        if (container)
            *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT TranslateAccelerator(void*) override { return S_FALSE; }
};

int g_frames = 0; // UIs holding the frame window class

struct Ui {
    const InstanceView* plugin = nullptr;
    void* module = nullptr; // our reference to the bundle's K3.so
    PageSite site;
    IPropertyPage* page = nullptr;
    bool sited = false, connected = false, active = false;
    HWND frame = nullptr;
    HWND panel = nullptr; // the panel window inside the page, for refreshes
    bool closed = false;  // the frame went away: idle tells the host
    bool holdsClass = false;
    IK3HostAccess* access = nullptr; // the filter's, for the panel's states
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    // Per control port: the state last reported to the host and not yet
    // taken by the plug-in (-1: none), and this idle's readings.
    std::vector<int32_t> reported, held, published;

    ~Ui()
    {
        if (access)
            access->Release();
        if (page) {
            if (active)
                page->Deactivate();
            if (connected)
                page->SetObjects(0, nullptr);
            if (sited)
                page->SetPageSite(nullptr);
            page->Release();
        }
        if (frame && IsWindow(frame)) {
            SetWindowLongPtrA(frame, GWLP_USERDATA, 0);
            DestroyWindow(frame);
        }
        // Whatever the teardown posted for windows now gone.
        k3user::PumpMessages();
        if (holdsClass && --g_frames == 0)
            UnregisterClassA(kFrameClass, nullptr);
        if (module)
            dlclose(module);
    }
};

// [UI thread]
LRESULT frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE || message == WM_DESTROY) {
        if (Ui* ui = reinterpret_cast<Ui*>(GetWindowLongPtrA(window, GWLP_USERDATA))) {
            ui->closed = true;
            if (ui->active) {
                ui->active = false;
                ui->page->Deactivate();
            }
        }
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            return 0;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

BOOL findPanel(HWND window, LPARAM lParam)
{
    char name[64] = {};
    GetClassNameA(window, name, int(sizeof name));
    if (std::strcmp(name, k3page::kPanelWindowClass) != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(lParam) = window;
    return FALSE;
}

bool fail(const char* what, HRESULT hr = S_OK)
{
    if (hr == S_OK)
        std::fprintf(stderr, "k3.lv2 ui: %s\n", what);
    else
        std::fprintf(stderr, "k3.lv2 ui: %s (0x%08X)\n", what, unsigned(hr));
    return false;
}

// [UI thread] The page from the module's own class factory.
bool createPage(Ui& ui, const std::string& bundlePath)
{
    IUnknown* filter = ui.plugin->filter;
    ISpecifyPropertyPages* specify = nullptr;
    HRESULT hr = filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
    if (FAILED(hr) || !specify)
        return fail("the component offers no property page", hr);
    CAUUID pages{};
    hr = specify->GetPages(&pages);
    specify->Release();
    if (FAILED(hr) || pages.cElems == 0 || !pages.pElems) {
        CoTaskMemFree(pages.pElems);
        return fail("the component lists no property page", hr);
    }
    const CLSID pageClass = pages.pElems[0];
    CoTaskMemFree(pages.pElems);

    // The plug-in opened the module already: this only takes a reference.
    std::string path = bundlePath;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += "K3.so";
    ui.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!ui.module)
        return fail("cannot open the module");
    auto getClassObject = reinterpret_cast<GetClassObjectFunc>(dlsym(ui.module, "DllGetClassObject"));
    if (!getClassObject)
        return fail("the module has no class objects");
    IClassFactory* factory = nullptr;
    hr = getClassObject(pageClass, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory)
        return fail("the module has no class object for its page", hr);
    hr = factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&ui.page));
    factory->Release();
    if (FAILED(hr) || !ui.page)
        return fail("cannot create the property page", hr);
    if (FAILED(hr = ui.page->SetPageSite(&ui.site)))
        return fail("the property page refused its site", hr);
    ui.sited = true;
    if (FAILED(hr = ui.page->SetObjects(1, &filter)))
        return fail("the property page cannot connect to the filter", hr);
    ui.connected = true;
    return true;
}

// [UI thread]
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    void* parent = nullptr;
    LV2_Handle instance = nullptr;
    const LV2UI_Resize* resize = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        if (std::strcmp((*f)->URI, LV2_UI__parent) == 0)
            parent = (*f)->data;
        else if (std::strcmp((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0)
            instance = (*f)->data;
        else if (std::strcmp((*f)->URI, LV2_UI__resize) == 0)
            resize = static_cast<const LV2UI_Resize*>((*f)->data);
    }
    if (!componentByUri(pluginUri) || !parent || !instance || !bundlePath) {
        fail("needs a K3 plug-in instance and a parent window");
        return nullptr;
    }
    auto ui = std::make_unique<Ui>();
    ui->plugin = static_cast<const InstanceView*>(instance);
    ui->write = write;
    ui->controller = controller;
    const size_t n = ui->plugin->portModel->controls.size();
    ui->reported.assign(n, -1);
    ui->held.assign(n, -1);
    ui->published.assign(n, -1);
    if (FAILED(ui->plugin->filter->QueryInterface(IID_IK3HostAccess, reinterpret_cast<void**>(&ui->access))) ||
        !ui->access) {
        ui->access = nullptr;
        fail("the component offers no host access");
        return nullptr;
    }
    if (!createPage(*ui, bundlePath))
        return nullptr;
    PROPPAGEINFO info{};
    const HRESULT hr = ui->page->GetPageInfo(&info);
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    if (FAILED(hr) || info.size.cx <= 0 || info.size.cy <= 0) {
        fail("the property page gives no size", hr);
        return nullptr;
    }

    if (g_frames == 0) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = frameProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kFrameClass;
        if (!RegisterClassA(&wc)) {
            fail("cannot register the frame window class");
            return nullptr;
        }
    }
    ++g_frames;
    ui->holdsClass = true;
    ui->frame = CreateWindowExA(0, kFrameClass, "K3", WS_POPUP, 0, 0, info.size.cx, info.size.cy, nullptr,
                                nullptr, nullptr, nullptr);
    if (!ui->frame) {
        fail("cannot create the panel's window");
        return nullptr;
    }
    SetWindowLongPtrA(ui->frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ui.get()));
    const RECT r{0, 0, info.size.cx, info.size.cy};
    if (FAILED(ui->page->Activate(ui->frame, &r, FALSE))) {
        fail("cannot show the property page");
        return nullptr;
    }
    ui->active = true;
    EnumChildWindows(ui->frame, findPanel, reinterpret_cast<LPARAM>(&ui->panel));
    const unsigned long xid = k3user::EmbedTopLevel(ui->frame, reinterpret_cast<uintptr_t>(parent));
    if (xid == 0) {
        fail("cannot place the panel in the host's window (no X display?)");
        return nullptr;
    }
    ShowWindow(ui->frame, SW_SHOW);
    if (resize)
        resize->ui_resize(resize->handle, info.size.cx, info.size.cy);
    *widget = reinterpret_cast<LV2UI_Widget>(uintptr_t(xid));
    k3user::PumpMessages();
    return ui.release();
}

// [UI thread]
void cleanup(LV2UI_Handle handle)
{
    delete static_cast<Ui*>(handle);
}

// [UI thread] A control port moved in the host (automation, a preset): the
// adapter hands it to the filter; the panel shows it now rather than at the
// next refresh tick.
void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t, uint32_t format, const void*)
{
    Ui& ui = *static_cast<Ui*>(handle);
    const uint32_t first = ui.plugin->controlPort;
    if (format != 0 || port < first || port - first >= ui.plugin->portModel->controls.size() || !ui.panel)
        return;
    PostMessageA(ui.panel, kZerlaPanelRefreshMessage, 0, kZerlaPanelRefreshCode);
}

// [UI thread] Every control the panel moved away from the state the
// plug-in last gave it, told to the host once as the port's real-world
// value; the plug-in finds that state already in place when the value comes
// back. A round where the plug-in was handing states over meanwhile (its
// ramp steps, a host's change) is left to the next idle.
void reportPanelChanges(Ui& ui)
{
    const InstanceView& view = *ui.plugin;
    if (!ui.write || !view.applied)
        return;
    const uint32_t before = view.changes.load(std::memory_order_acquire);
    if (before & 1u)
        return;
    const std::vector<ControlPort>& controls = view.portModel->controls;
    for (size_t i = 0; i < controls.size(); ++i) {
        SK3ParamValue v{};
        ui.held[i] = ui.access->GetParam(controls[i].param, &v) == S_OK ? v.state : -1;
        ui.published[i] = view.applied[i].load(std::memory_order_acquire);
    }
    if (view.changes.load(std::memory_order_acquire) != before)
        return;
    for (size_t i = 0; i < controls.size(); ++i) {
        const int32_t state = ui.held[i];
        if (state == ui.published[i]) {
            ui.reported[i] = -1;
            continue;
        }
        if (state < 0 || size_t(state) >= controls[i].values.size() || state == ui.reported[i])
            continue;
        ui.reported[i] = state;
        const float value = float(controls[i].values[size_t(state)]);
        ui.write(ui.controller, view.controlPort + uint32_t(i), sizeof value, 0, &value);
    }
}

// [UI thread] The window system's work waiting now; 1 once the panel is gone.
int idle(LV2UI_Handle handle)
{
    Ui& ui = *static_cast<Ui*>(handle);
    if (!ui.closed) {
        k3user::PumpMessages();
        reportPanelChanges(ui);
    }
    return ui.closed ? 1 : 0;
}

const void* extensionData(const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface = {idle};
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    return nullptr;
}

} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    static const LV2UI_Descriptor descriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};
    return index == 0 ? &descriptor : nullptr;
}
