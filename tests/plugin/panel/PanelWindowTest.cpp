// The panel on screen (headless display, manual clock): the panel window of
// a real plug-in object gives every control its window at its layout
// rectangle; mouse, double click, typed entry and the keyboard change the
// algorithm's parameters through the controls; the refresh timer brings
// meters, clip lights and the graph up to date; and a change repaints the
// changed control only.
#include "AmShell.h"
#include "IDirectProcess.h"
#include "K3ClassIds.h"
#include "ModuleExports.h"
#include "PanelSupport.h"
#include "PanelWindow.h"
#include "TempRegistry.h"
#include "ZerlaControls.h"

#include "gdi/WinGdi.h"
#include "user/WinUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace paneltest;

namespace {

constexpr char kHostClass[] = "K3PanelTestHost";

void registerClassesOnce()
{
    static const bool done = [] {
        k3user::SelectDisplay(k3user::Display::Headless);
        k3user::UseManualClock(true);
        EXPECT_TRUE(ZerlaRegisterWindowClasses(k3::moduleInstance()));
        // The panel class, as the module's load hook registers it (unless
        // the hook ran already in this binary).
        WNDCLASSA known{};
        if (GetClassInfoA(k3::moduleInstance(), kZerlaPanelClassName, &known))
            return true;
        WNDCLASSA panel{};
        panel.lpfnWndProc = ProtectedDefAtomDlg;
        panel.cbWndExtra = DLGWINDOWEXTRA;
        panel.hInstance = k3::moduleInstance();
        panel.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        panel.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        panel.lpszClassName = kZerlaPanelClassName;
        EXPECT_NE(RegisterClassA(&panel), 0);
        return true;
    }();
    static const bool hostDone = [] {
        WNDCLASSA host{};
        host.lpfnWndProc = DefWindowProcA;
        host.lpszClassName = kHostClass;
        EXPECT_NE(RegisterClassA(&host), 0);
        return true;
    }();
    (void)done;
    (void)hostDone;
}

// A plug-in object with its panel open in a top-level window standing in for
// the property page, the base picture laid in as the panel template does.
struct OpenPanel {
    TempRegistry registry; // the filter reads its delay switch at creation
    AmShell* shell = nullptr;
    cALGORITHM* alg = nullptr;
    HWND host = nullptr;
    HWND panel = nullptr;

    OpenPanel(uint32_t code, const CLSID& clsid, const char* basePicture)
    {
        registerClassesOnce();
        HRESULT hr = E_FAIL;
        alg = CreateK3Algorithm(code, kHostNative, k3::moduleInstance(), &hr);
        EXPECT_NE(alg, nullptr);
        shell = new AmShell(code, nullptr, clsid, alg, &hr);
        EXPECT_EQ(hr, S_OK);
        shell->NonDelegatingAddRef();
        host = CreateWindowExA(0, kHostClass, "panel", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 600, 340, nullptr, nullptr,
                               nullptr, nullptr);
        // The page holds the algorithm in its user data while the panel is made.
        SetWindowLongPtrA(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(alg));
        panel = CreateWindowExA(0, kZerlaPanelClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, 154, 61, host, nullptr,
                                k3::moduleInstance(), nullptr);
        EXPECT_NE(panel, nullptr);
        CreateWindowExA(0, kZerlaBitButClassName, basePicture, WS_CHILD | WS_VISIBLE, 21, 11, 76, 22, panel,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(5000)), k3::moduleInstance(), nullptr);
        SendMessageA(panel, WM_INITDIALOG, 0, 0);
        SetWindowLongPtrA(host, GWLP_USERDATA, 0);
    }
    ~OpenPanel()
    {
        DestroyWindow(host);
        shell->NonDelegatingRelease();
    }
    const CZerlaControls& controls() const { return *shell; }
    cCONTROLLER* control(const std::string& name) const
    {
        cCONTROLLER* c = controls().FindControllerByName(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // A message to a control's window, at (x, y) of the control.
    void mouse(const std::string& name, UINT message, int x, int y, WPARAM keys = 0) const
    {
        HWND w = control(name)->GetWindow();
        ASSERT_NE(w, nullptr) << name;
        SendMessageA(w, message, keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    }
    void key(int vk) const
    {
        SendMessageA(panel, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
        SendMessageA(panel, WM_KEYUP, static_cast<WPARAM>(vk), 0);
    }
    void type(const std::string& text) const
    {
        for (char ch : text)
            SendMessageA(panel, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(ch)), 0);
    }
    std::string selected() const
    {
        cCONTROLLER* c = ZerlaPanelSelection(panel);
        return c ? c->GetName() : "";
    }
    // Every pixel of the panel's part of the host's back buffer, after painting.
    std::vector<COLORREF> pixels() const
    {
        k3user::PumpMessages();
        std::vector<COLORREF> out;
        HDC dc = GetDC(host);
        for (int y = 0; y < 305; ++y)
            for (int x = 0; x < 559; ++x)
                out.push_back(GetPixel(dc, x, y));
        ReleaseDC(host, dc);
        return out;
    }
};

RECT relativeRect(HWND window, HWND to)
{
    RECT w{}, p{};
    GetWindowRect(window, &w);
    GetWindowRect(to, &p);
    return RECT{w.left - p.left, w.top - p.top, w.right - p.left, w.bottom - p.top};
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string rectText(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

BOOL countChild(HWND, LPARAM count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

std::vector<uint8_t> coefficients(cALGORITHM& alg)
{
    const uint8_t* first = alg.GetPointerToCoef(alg.GetActiveSetup(), 0);
    const uint8_t* last = alg.GetPointerToCoef(alg.GetActiveSetup(), alg.GetCoefsNum());
    return std::vector<uint8_t>(first, last);
}

TEST(PanelWindow, EveryControlGetsItsWindowAtItsLayoutRectangle)
{
    const struct {
        uint32_t code;
        const CLSID* clsid;
        const char* base;
        const char* graph;
    } table[] = {
        {k3::kCodeNIDS, &k3::CLSID_K3Shuffler, "!13710", "GRAPH"},
        {k3::kCodeNSHS, &k3::CLSID_K3Imager, "!13711", "GRAPH-No-Shuf"},
        {k3::kCodeMSXS, &k3::CLSID_K3MsMatrix, "!13712", nullptr},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(ZFourCCToString(t.code));
        OpenPanel p(t.code, *t.clsid, t.base);
        EXPECT_EQ(p.alg->GetPluginWindow(), p.panel);
        int windows = 1; // the base picture
        auto check = [&](const cCONTROLLER* c) {
            const RECT& r = c->GetWindowRect();
            if (r.right <= r.left) { // a Dummy has no area and no window
                EXPECT_EQ(c->GetWindow(), nullptr) << c->GetName();
                return;
            }
            ++windows;
            HWND w = c->GetWindow();
            ASSERT_NE(w, nullptr) << c->GetName();
            EXPECT_EQ(GetParent(w), p.panel);
            EXPECT_TRUE(sameRect(relativeRect(w, p.panel), r)) << c->GetName() << " at " << rectText(relativeRect(w, p.panel));
            char cls[64] = {};
            GetClassNameA(w, cls, sizeof cls);
            EXPECT_EQ(cls, ZerlaWindowClassName(c->GetWindowClassName())) << c->GetName();
        };
        for (const cCONTROLLER* c : p.controls().GetControls())
            check(c);
        for (const CButton* b : p.controls().GetToolButtons())
            check(b);
        int children = 0;
        EnumChildWindows(p.panel, countChild, reinterpret_cast<LPARAM>(&children));
        EXPECT_EQ(children, windows);

        auto* graph = t.graph ? dynamic_cast<COSGraph*>(p.control(t.graph)) : nullptr;
        if (graph) {
            ASSERT_NE(graph->GetRgn(), nullptr);
            RECT box{};
            GetRgnBox(graph->GetRgn(), &box);
            const Rect& g = graph->GetGeneralRect1();
            EXPECT_TRUE(sameRect(box, RECT{g.left, g.top, g.right, g.bottom})) << rectText(box);
        }

        DestroyWindow(p.panel);
        EXPECT_EQ(p.alg->GetPluginWindow(), nullptr);
        for (const cCONTROLLER* c : p.controls().GetControls())
            EXPECT_EQ(c->GetWindow(), nullptr) << c->GetName();
        if (graph) {
            EXPECT_EQ(graph->GetRgn(), nullptr);
        }
    }
}

struct GestureCase {
    const char* what;
    const char* control;
    short param;
    int32_t before;
    struct Event {
        UINT message;
        int x, y;
        WPARAM keys;
    } events[4];
    int32_t after;
};

// Drags move the state over the control's travel (a slider's track of 135
// pixels, the text knob's 200); a double click resets to the default; a
// click on a toggle steps it; the graph drives gain vertically and, with
// Ctrl (the "Command" modifier), the width.
TEST(PanelWindow, MouseGesturesDriveTheParameters)
{
    const GestureCase cases[] = {
        {"drag width up", "Width", k3::PARAM_WIDTH, 500,
         {{WM_LBUTTONDOWN, 12, 100, 0}, {WM_MOUSEMOVE, 12, 70, MK_LBUTTON}, {WM_MOUSEMOVE, 12, 40, MK_LBUTTON},
          {WM_LBUTTONUP, 12, 40, 0}},
         500 + 60 * 1000 / 135},
        {"drag gain down", "Gain", k3::PARAM_VOL, 1000,
         {{WM_LBUTTONDOWN, 12, 10, 0}, {WM_MOUSEMOVE, 12, 37, MK_LBUTTON}, {WM_LBUTTONUP, 12, 37, 0}}, 1000 - 200},
        {"drag rotation right", "Rotation", k3::PARAM_ROTATION, 500,
         {{WM_LBUTTONDOWN, 90, 15, 0}, {WM_MOUSEMOVE, 137, 15, MK_LBUTTON}, {WM_LBUTTONUP, 137, 15, 0}},
         500 + 47 * 1000 / 188},
        {"drag bass trim", "Bass Trim", k3::PARAM_BASE_TRIM, 500,
         {{WM_LBUTTONDOWN, 20, 10, 0}, {WM_MOUSEMOVE, 20, 0, MK_LBUTTON}, {WM_LBUTTONUP, 20, 0, 0}}, 550},
        {"double click resets", "Width", k3::PARAM_WIDTH, 900,
         {{WM_LBUTTONDOWN, 12, 60, 0}, {WM_LBUTTONUP, 12, 60, 0}, {WM_LBUTTONDBLCLK, 12, 60, 0},
          {WM_LBUTTONUP, 12, 60, 0}},
         500},
        {"click swap", "Swap", k3::PARAM_SWAP, 0, {{WM_LBUTTONDOWN, 10, 10, 0}, {WM_LBUTTONUP, 10, 10, 0}}, 1},
        {"click swap back", "Swap", k3::PARAM_SWAP, 1, {{WM_LBUTTONDOWN, 10, 10, 0}, {WM_LBUTTONUP, 10, 10, 0}}, 0},
        {"release outside", "INV L", k3::PARAM_INV_L, 0, {{WM_LBUTTONDOWN, 5, 5, 0}, {WM_LBUTTONUP, 40, 5, 0}}, 0},
        {"graph drives gain", "GRAPH", k3::PARAM_VOL, 500,
         {{WM_LBUTTONDOWN, 100, 80, 0}, {WM_MOUSEMOVE, 100, 60, MK_LBUTTON}, {WM_LBUTTONUP, 100, 60, 0}}, 600},
        {"graph with ctrl drives width", "GRAPH", k3::PARAM_WIDTH, 500,
         {{WM_LBUTTONDOWN, 100, 80, MK_CONTROL}, {WM_MOUSEMOVE, 100, 60, MK_LBUTTON | MK_CONTROL},
          {WM_LBUTTONUP, 100, 60, MK_CONTROL}},
         600},
    };
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.what);
        OpenPanel p(k3::kCodeNIDS, k3::CLSID_K3Shuffler, "!13710");
        p.alg->UpdateParam(c.param, c.before);
        const int32_t gainBefore = p.alg->GetParamState(k3::PARAM_VOL);
        const std::vector<uint8_t> coefsBefore = coefficients(*p.alg);
        for (const auto& e : c.events)
            if (e.message)
                p.mouse(c.control, e.message, e.x, e.y, e.keys);
        EXPECT_EQ(p.alg->GetParamState(c.param), c.after);
        if (c.after != c.before) {
            EXPECT_NE(coefficients(*p.alg), coefsBefore);
        }
        if (c.param != k3::PARAM_VOL) {
            EXPECT_EQ(p.alg->GetParamState(k3::PARAM_VOL), gainBefore);
        }
        if (p.control(c.control)->GetLeadParam() == c.param) {
            EXPECT_EQ(p.control(c.control)->GetState(), c.after); // the control shows it
        }
    }
}

// Typed entry: a number typed into the selected slider opens the field; Enter
// applies it through the display scale, Escape cancels, Backspace takes back.
TEST(PanelWindow, TypedEntryAppliesTheRealWorldValue)
{
    const struct {
        const char* typed;
        double gain; // dB
    } cases[] = {
        {"-6\r", -6.0},
        {"-12.5\r", -12.5},
        {"-12\x1b", 0.0},
        {"-66\b\r", -6.0},
        {"-6x\r", -6.0}, // letters do not reach the field
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        OpenPanel p(k3::kCodeNIDS, k3::CLSID_K3Shuffler, "!13710");
        ASSERT_EQ(p.selected(), "Gain"); // the selection starts at the first control
        p.type(c.typed);
        EXPECT_NEAR(p.alg->GetParamRealWorld(k3::PARAM_VOL), c.gain, 0.05);
        EXPECT_EQ(ZerlaPanelEditWindow(p.panel), nullptr);
    }

    // A click on a value text opens the field for its control; the field lies
    // over the text.
    OpenPanel p(k3::kCodeNIDS, k3::CLSID_K3Shuffler, "!13710");
    cCONTROLLER* width = p.control("Width");
    HWND base = GetDlgItem(p.panel, 5000);
    ASSERT_NE(base, nullptr);
    SendMessageA(base, WM_LBUTTONDOWN, 0, MAKELPARAM(60, 55)); // Width's text: 47,48 - 81,66
    ASSERT_EQ(ZerlaPanelEditTarget(p.panel), width);
    EXPECT_TRUE(sameRect(relativeRect(ZerlaPanelEditWindow(p.panel), p.panel), RECT{47, 48, 81, 66}));
    EXPECT_EQ(p.selected(), "Width");
    p.type("2\r");
    EXPECT_NEAR(p.alg->GetParamRealWorld(k3::PARAM_WIDTH), 2.0, 0.01);
    EXPECT_EQ(width->GetValueText(), "2.00");
}

// Tab walks the horizontal ring in the layout's order, Shift+Tab goes back;
// arrows step the selected control, Space steps a toggle.
TEST(PanelWindow, KeyboardWalksTheRingAndStepsTheSelectedControl)
{
    OpenPanel p(k3::kCodeNIDS, k3::CLSID_K3Shuffler, "!13710");
    const std::vector<std::string> ring = {"Gain",      "Width", "Shuffle", "Frequency", "MS/LR Input",
                                           "INV L",     "Swap",  "INV R",   "Bass Trim", "Asymmetry",
                                           "Rotation",  "VU Mode"};
    std::vector<std::string> walked{p.selected()};
    for (size_t i = 0; i < ring.size(); ++i) {
        p.key(VK_TAB);
        walked.push_back(p.selected());
    }
    std::vector<std::string> expected = ring;
    expected.push_back("Gain");
    EXPECT_EQ(walked, expected);

    SendMessageA(p.panel, WM_KEYDOWN, VK_SHIFT, 0);
    p.key(VK_TAB);
    SendMessageA(p.panel, WM_KEYUP, VK_SHIFT, 0);
    EXPECT_EQ(p.selected(), "VU Mode");
    p.key(VK_TAB); // back to Gain

    p.key(VK_DOWN);
    p.key(VK_DOWN);
    EXPECT_EQ(p.alg->GetParamState(k3::PARAM_VOL), 998);
    SendMessageA(p.panel, WM_KEYDOWN, VK_SHIFT, 0);
    p.key(VK_UP);
    SendMessageA(p.panel, WM_KEYUP, VK_SHIFT, 0);
    EXPECT_EQ(p.alg->GetParamState(k3::PARAM_VOL), 1000);

    while (p.selected() != "Swap")
        p.key(VK_TAB);
    p.key(VK_SPACE);
    EXPECT_EQ(p.alg->GetParamState(k3::PARAM_SWAP), 1);
    // A mouse click selects too.
    p.mouse("Frequency", WM_LBUTTONDOWN, 5, 5);
    p.mouse("Frequency", WM_LBUTTONUP, 5, 5);
    EXPECT_EQ(p.selected(), "Frequency");
}

// The refresh timer: after a loud block the meters rise and the clip lights
// turn on; a click on a meter resets both channels.
TEST(PanelWindow, TimerRefreshesMetersAndClipLights)
{
    OpenPanel p(k3::kCodeNIDS, k3::CLSID_K3Shuffler, "!13710");
    // A host asks for the filter before it streams; that binds the kernel.
    IUnknown* filter = nullptr;
    ASSERT_EQ(p.shell->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    filter->Release();
    IDirectProcess* dp = nullptr;
    ASSERT_EQ(p.shell->NonDelegatingQueryInterface(IID_IDirectProcess, reinterpret_cast<void**>(&dp)), S_OK);
    SetTimer(p.panel, kZerlaRefreshTimerId, kZerlaRefreshPeriodMs, nullptr);
    k3user::AdvanceClock(kZerlaRefreshPeriodMs);
    k3user::PumpMessages();
    const long vuBefore = p.control("VU L")->GetState();
    EXPECT_EQ(vuBefore, 0);
    EXPECT_EQ(p.alg->GetParamState(k3::PARAM_CLIP_L), 0);

    std::vector<float> block(2 * 256);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i / 2) % 2 ? 1.0f : -1.0f;
    ZerlaSoundBuf rec[2] = {};
    for (int ch = 0; ch < 2; ++ch) {
        rec[ch].data = block.data() + ch;
        rec[ch].stride = 2;
        rec[ch].format = K3_FORMAT_FLOAT32;
    }
    SDirectProcessExtra restart{};
    restart.restart = 1;
    int32_t produced = 0;
    ASSERT_EQ(dp->DirectProcess(rec, 2, 256, rec, 2, &produced, &restart), S_OK);
    dp->Release();

    k3user::AdvanceClock(kZerlaRefreshPeriodMs);
    k3user::PumpMessages();
    EXPECT_GT(p.control("VU L")->GetState(), 900);
    EXPECT_GT(p.control("VU R")->GetState(), 900);
    EXPECT_EQ(p.alg->GetParamState(k3::PARAM_CLIP_L), 1);
    const sCONTROL_PARAM* clip = p.alg->GetParam(k3::PARAM_CLIP_L);
    ASSERT_NE(clip->icon, nullptr);
    EXPECT_EQ(clip->icon->resourceId, 135); // the lit clip light

    p.mouse("VU L", WM_LBUTTONDOWN, 5, 100);
    p.mouse("VU L", WM_LBUTTONUP, 5, 100);
    EXPECT_EQ(p.alg->GetParamState(k3::PARAM_CLIP_R), 0);
    EXPECT_DOUBLE_EQ(p.alg->GetParamRealWorld(k3::PARAM_OUT_VU_R), -144.0);
    KillTimer(p.panel, kZerlaRefreshTimerId);
}

bool inside(int x, int y, const RECT& r)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Only what changed is repainted: a drag of Width changes pixels inside its
// rectangle and its value text and nowhere else; the next timer tick then
// redraws the graph, whose picture followed the width.
TEST(PanelWindow, AChangeRepaintsTheChangedControlOnly)
{
    OpenPanel p(k3::kCodeNIDS, k3::CLSID_K3Shuffler, "!13710");
    SetTimer(p.panel, kZerlaRefreshTimerId, kZerlaRefreshPeriodMs, nullptr);
    k3user::AdvanceClock(kZerlaRefreshPeriodMs);
    p.mouse("Width", WM_LBUTTONDOWN, 12, 100); // selected first: the selection moves no picture below
    p.mouse("Width", WM_LBUTTONUP, 12, 100);
    const std::vector<COLORREF> before = p.pixels();

    p.mouse("Width", WM_LBUTTONDOWN, 12, 100);
    p.mouse("Width", WM_MOUSEMOVE, 12, 40, MK_LBUTTON);
    p.mouse("Width", WM_LBUTTONUP, 12, 40);
    const std::vector<COLORREF> dragged = p.pixels();

    const RECT width = p.control("Width")->GetWindowRect();
    const RECT widthText{47, 48, 81, 66};
    const RECT graph = p.control("GRAPH")->GetWindowRect();
    auto changedWhere = [](const std::vector<COLORREF>& a, const std::vector<COLORREF>& b, auto allowed) {
        int in = 0, out = 0;
        for (int y = 0; y < 305; ++y)
            for (int x = 0; x < 559; ++x)
                if (a[size_t(y) * 559 + x] != b[size_t(y) * 559 + x])
                    (allowed(x, y) ? in : out)++;
        return std::make_pair(in, out);
    };
    auto [inWidth, outWidth] = changedWhere(before, dragged, [&](int x, int y) {
        return inside(x, y, width) || inside(x, y, widthText);
    });
    EXPECT_GT(inWidth, 0);
    EXPECT_EQ(outWidth, 0);

    k3user::AdvanceClock(kZerlaRefreshPeriodMs);
    const std::vector<COLORREF> ticked = p.pixels();
    auto [inGraph, outGraph] = changedWhere(dragged, ticked, [&](int x, int y) { return inside(x, y, graph); });
    EXPECT_GT(inGraph, 0);
    EXPECT_EQ(outGraph, 0);
    KillTimer(p.panel, kZerlaRefreshTimerId);
}

} // namespace
