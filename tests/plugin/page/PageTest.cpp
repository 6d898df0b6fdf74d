// The property page: made by the module's class factory, connected to a
// K3 filter object, sized, activated in a headless frame, its timer, its
// private messages and its teardown.
#include "PageSupport.h"

#include "Algorithm.h"
#include "PanelTemplate.h"
#include "com/ComApi.h"
#include "dshow/DShowGuids.h"
#include "dshow/StaticFilterPreset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace pagetest;

namespace {

// The bytes are read in binary mode, so nothing is translated on the way in. A file that cannot be
// opened gives an empty string and no error, which is why the caller first asserts that its
// pictures were written.
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Registration has to happen before RUN_ALL_TESTS, and a namespace-scope initializer runs early
// enough for that. GoogleTest takes ownership of the environment object, so nothing here deletes
// it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

// Gives a test one page reference, taken in SetUp and released in TearDown. Locals of a test body,
// such as its Filter and Frame, are destroyed before TearDown runs, so a test that activates the
// page has to deactivate it itself while the frame and the filter still exist.
class Page : public ::testing::Test {
protected:
    // The window class must exist before the first Frame is constructed, since CreateWindowExA
    // fails for an unregistered class name.
    static void SetUpTestSuite() { Frame::registerClass(); }

    // A failed ASSERT in SetUp makes GoogleTest skip the test body but still run TearDown, so the
    // release there has to check for null.
    void SetUp() override { page = createPage(); ASSERT_NE(page, nullptr); }
    void TearDown() override
    {
        if (page)
            page->Release();
    }

    // Connects the page to `filter`, activates it in `frame` and answers
    // its size.
    SIZE open(const Filter& filter, const Frame& frame)
    {
        // SetObjects takes an array of interface pointers. With a count of 1, the address of this
        // one local variable serves as the array.
        IUnknown* object = filter.unknown();
        EXPECT_EQ(page->SetObjects(1, &object), S_OK);
        PROPPAGEINFO info{};
        EXPECT_EQ(page->GetPageInfo(&info), S_OK);
        // By the COM contract the strings in PROPPAGEINFO belong to the caller and come from the
        // task allocator, so each successful GetPageInfo is paired with a CoTaskMemFree.
        CoTaskMemFree(info.pszTitle);
        // The page is activated at exactly the size it reported, which lets a test compare the
        // page window's real size with the returned one.
        const RECT r{0, 0, info.size.cx, info.size.cy};
        EXPECT_EQ(page->Activate(frame.window(), &r, FALSE), S_OK);
        return info.size;
    }

    TempRegistry registry; // the filter reads its delay switch at creation
    IPropertyPage* page = nullptr;
};

TEST_F(Page, ReportsTheSizeOfEachComponentsPictureAndItsTitle)
{
    const struct {
        uint32_t code;
        int32_t width, height;
    } table[] = {
        {k3::kCodeNIDS, 559, 305},
        {k3::kCodeK348, 559, 305},
        {k3::kCodeNSHS, 487, 304},
        {k3::kCodeMSXS, 263, 155},
    };
    for (const auto& t : table) {
        Filter filter(t.code);
        // A fresh page is made for each component, so a size or connection from the previous row
        // cannot influence this one. The fixture's own page stays unconnected.
        IPropertyPage* p = createPage();
        ASSERT_NE(p, nullptr);
        IUnknown* object = filter.unknown();
        ASSERT_EQ(p->SetObjects(1, &object), S_OK);
        PROPPAGEINFO info{};
        ASSERT_EQ(p->GetPageInfo(&info), S_OK);
        EXPECT_EQ(info.size.cx, t.width) << ZFourCCToString(t.code);
        EXPECT_EQ(info.size.cy, t.height) << ZFourCCToString(t.code);
        EXPECT_EQ(std::u16string(info.pszTitle), u"Settings");
        EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
        EXPECT_EQ(info.pszHelpFile, nullptr);
        EXPECT_EQ(info.pszDocString, nullptr);
        EXPECT_EQ(info.dwHelpContext, 0u);
        CoTaskMemFree(info.pszTitle);
        // After GetPageInfo the width can also be read from the algorithm. That is where the size
        // is cached, and the next test relies on it.
        EXPECT_EQ(filter.algorithm().GetPageWidth(), t.width);
        // The page lets go of the filter here because the Filter of this row is destroyed at the
        // end of the loop body.
        EXPECT_EQ(p->SetObjects(0, nullptr), S_OK);
        p->Release();
    }
}

TEST_F(Page, ASecondSizeQueryReadsTheCacheAndNotTheTemplate)
{
    Filter filter(k3::kCodeNSHS);
    IUnknown* object = filter.unknown();
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    PROPPAGEINFO info{};
    // The first query fills the cache from the template; the later ones must find it filled.
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    CoTaskMemFree(info.pszTitle);
    // Whatever the cache holds now is what the page reports: the template
    // is not read again. A negative width turns both signs.
    const struct {
        // The sign of the width alone decides: -200 by 100 is reported as 200 by -100, so a
        // positive height turns negative along with it.
        int32_t cachedW, cachedH, width, height;
    } table[] = {{123, 45, 123, 45}, {-200, -100, 200, 100}, {-200, 100, 200, -100}};
    for (const auto& t : table) {
        filter.algorithm().SetPageSize(t.cachedW, t.cachedH);
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        // Each query hands out a new title string even when the size comes from the cache, so it
        // is freed on every pass.
        CoTaskMemFree(info.pszTitle);
        EXPECT_EQ(info.size.cx, t.width);
        EXPECT_EQ(info.size.cy, t.height);
    }
}

TEST_F(Page, RefusesWhatItCannotAnswer)
{
    PROPPAGEINFO info{};
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    EXPECT_EQ(page->GetPageInfo(&info), E_UNEXPECTED) << "no object connected yet";
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    // This is a valid array whose single entry is null, as opposed to the null array in the call
    // before it. Both are refused with E_POINTER.
    IUnknown* none = nullptr;
    EXPECT_EQ(page->SetObjects(1, &none), E_POINTER);
    // An object that is no K3 filter: its own page list is no reason to connect.
    Frame frame;
    IUnknown* stranger = nullptr;
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(k3::CLSID_K3PropertyPage, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // The class factory serves as a real COM object that is not a filter, so the refusal comes
    // from a live QueryInterface and not from a bad pointer.
    stranger = factory;
    EXPECT_EQ(page->SetObjects(1, &stranger), E_NOINTERFACE);
    factory->Release();
    // A refused connection must leave no shell behind, or the page would go on to use an object it
    // never accepted.
    EXPECT_EQ(amProp(page)->GetShell(), nullptr);

    const RECT r{0, 0, 10, 10};
    // These three calls need an active page. With no window yet, each answers E_UNEXPECTED even
    // though its arguments are valid.
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page->Move(&r), E_UNEXPECTED);
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
    // In COM S_FALSE means the page has no unsaved changes. It is an answer and not an error, and
    // it does not depend on an active page.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Help(nullptr), E_NOTIMPL);
    EXPECT_EQ(page->TranslateAccelerator(nullptr), E_NOTIMPL);
}

TEST_F(Page, DisconnectsOnceOnly)
{
    Filter filter(k3::kCodeNIDS);
    IUnknown* object = filter.unknown();
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    // Connecting again lets the first object go first.
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    // The page exposes its shell through another type, so the cast brings it back to AmShell
    // before the addresses are compared.
    EXPECT_EQ(&filter.shell(), dynamic_cast<AmShell*>(amProp(page)->GetShell()));
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    // The page holds nothing after the first disconnect, so a second one is reported as an
    // unexpected call.
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);
}

TEST_F(Page, ActivationBuildsThePanelAndDeactivationTakesItAway)
{
    Filter filter(k3::kCodeNIDS);
    Frame frame;
    const SIZE size = open(filter, frame);
    cAmProp* prop = amProp(page);
    const HWND pageWindow = prop->PageWindow();
    const HWND panel = prop->GetPanelWindow();
    ASSERT_NE(pageWindow, nullptr);
    ASSERT_NE(panel, nullptr);
    // The windows nest as frame, page window, panel. Deactivation has to take away the inner two
    // and leave the frame alone.
    EXPECT_EQ(GetParent(pageWindow), frame.window());
    EXPECT_EQ(GetParent(panel), pageWindow);
    char name[64] = {};
    GetClassNameA(panel, name, sizeof name);
    EXPECT_STREQ(name, "K3ClassR5.0");
    EXPECT_TRUE(IsWindowVisible(panel));
    RECT r{};
    // Window rectangles are in screen coordinates, so only the differences of the edges can be
    // compared with the size.
    GetWindowRect(pageWindow, &r);
    EXPECT_EQ(r.right - r.left, size.cx);
    EXPECT_EQ(r.bottom - r.top, size.cy);
    // This window property leads from the page window back to its page object, and "Focus" on the
    // panel holds the frame window.
    EXPECT_EQ(GetPropA(pageWindow, "pAmProp"), static_cast<void*>(prop));
    EXPECT_EQ(GetPropA(panel, "Focus"), static_cast<void*>(frame.window()));
    // The handle is kept in a local because the page forgets its own copy on deactivation, and the
    // old value is needed to see whether the font object was deleted.
    const HFONT font = prop->GetPanelFont();
    EXPECT_EQ(GetObjectType(font), DWORD(OBJ_FONT));
    EXPECT_EQ(filter.algorithm().GetPropertyPage(), static_cast<void*>(prop));
    EXPECT_EQ(page->Activate(frame.window(), &r, FALSE), E_UNEXPECTED) << "already active";
    // The page is active here, so the refusal concerns the show command itself and not the state
    // of the page.
    EXPECT_EQ(page->Show(SW_MAXIMIZE), E_INVALIDARG);

    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(pageWindow));
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(prop->GetPanelWindow(), nullptr);
    EXPECT_EQ(prop->GetPanelFont(), nullptr);
    EXPECT_EQ(GetObjectType(font), 0u) << "the panel font is deleted";
    EXPECT_TRUE(prop->GetSelectionList().empty());
    // The algorithm outlives the panel, so its window and page pointers must be cleared or it
    // would keep addressing destroyed objects.
    EXPECT_EQ(filter.algorithm().GetPluginWindow(), nullptr);
    EXPECT_EQ(filter.algorithm().GetPropertyPage(), nullptr);
    // Deactivation leaves the filter connected, which is why this disconnect still succeeds.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
}

TEST_F(Page, TheRefreshTimerRunsOnlyWhileThePageShows)
{
    Filter filter(k3::kCodeNIDS);
    Frame frame;
    open(filter, frame);
    const HWND gui = filter.algorithm().GetPluginWindow();
    ASSERT_NE(gui, nullptr);
    // On the manual clock a timer falls due only when the test advances the time, so one period
    // stands for one tick without waiting.
    k3user::AdvanceClock(k3page::kRefreshPeriodMs);
    EXPECT_TRUE(takeTimer(gui, k3page::kRefreshTimerId)) << "shown";

    ASSERT_EQ(page->Show(SW_HIDE), S_OK);
    // Three periods pass while the page is hidden, so a timer left running would have a tick
    // waiting. The earlier tick was already taken out by takeTimer.
    k3user::AdvanceClock(k3page::kRefreshPeriodMs * 3);
    EXPECT_FALSE(takeTimer(gui, k3page::kRefreshTimerId)) << "hidden";

    ASSERT_EQ(page->Show(SW_SHOW), S_OK);
    k3user::AdvanceClock(k3page::kRefreshPeriodMs);
    EXPECT_TRUE(takeTimer(gui, k3page::kRefreshTimerId)) << "shown again";

    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(gui));
    k3user::AdvanceClock(k3page::kRefreshPeriodMs * 3);
    MSG msg{};
    // The panel window no longer exists, so the queue is searched with a null window, which
    // matches timer messages of the whole thread.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << "destroyed";
    page->SetObjects(0, nullptr);
}

// A host's static preset shows in an open panel at once, not only at the
// next refresh tick.
TEST_F(Page, AStaticPresetRedrawsTheOpenPanelAtOnce)
{
    Filter filter(k3::kCodeNIDS);
    Frame frame;
    open(filter, frame);
    // Pending paint messages are handled first, so the first picture shows a finished panel and
    // the later difference can come only from the preset.
    k3user::PumpMessages();
    const std::string dir = ::testing::TempDir();
    ASSERT_TRUE(k3user::WriteWindowPng(frame.window(), (dir + "before.png").c_str()));
    IStaticFilterPreset* presets = nullptr;
    ASSERT_EQ(filter.unknown()->QueryInterface(IID_IStaticFilterPreset, reinterpret_cast<void**>(&presets)), S_OK);
    ASSERT_EQ(presets->LoadPreset(1), S_OK);
    presets->Release();
    k3user::PumpMessages(); // the clock stands still: no refresh tick runs
    ASSERT_TRUE(k3user::WriteWindowPng(frame.window(), (dir + "after.png").c_str()));
    EXPECT_NE(readFile(dir + "before.png"), readFile(dir + "after.png"));
    page->Deactivate();
    page->SetObjects(0, nullptr);
}

TEST_F(Page, UserSlotsKeepWhatTheyAreGivenAndNothingOutsideThem)
{
    Filter filter(k3::kCodeNSHS);
    Frame frame;
    open(filter, frame);
    const HWND w = amProp(page)->PageWindow();
    for (WPARAM slot = 0; slot < 10; ++slot)
        EXPECT_EQ(SendMessageA(w, k3page::kGetUserSlot, slot, 0), 0) << "fresh slot " << slot;
    EXPECT_EQ(SendMessageA(w, k3page::kSetUserSlot, 3, 7), 0);
    EXPECT_EQ(SendMessageA(w, k3page::kGetUserSlot, 3, 0), 7);
    // The highest valid slot with a negative value shows that the sign survives the trip through
    // the message parameters.
    EXPECT_EQ(SendMessageA(w, k3page::kSetUserSlot, 9, -5), 0);
    EXPECT_EQ(SendMessageA(w, k3page::kGetUserSlot, 9, 0), -5);
    // Outside 0..9: refused with 0, nothing stored anywhere.
    for (WPARAM slot : {WPARAM(10), WPARAM(-1), WPARAM(0x10003)}) {
        // WPARAM(-1) wraps to the largest unsigned value, and 0x10003 would become slot 3 if it
        // were cut to 16 bits. The reads of slots 3 and 9 after the loop would reveal such a stray
        // write.
        EXPECT_EQ(SendMessageA(w, k3page::kSetUserSlot, slot, 99), 0);
        EXPECT_EQ(SendMessageA(w, k3page::kGetUserSlot, slot, 0), 0);
    }
    EXPECT_EQ(SendMessageA(w, k3page::kGetUserSlot, 3, 0), 7);
    EXPECT_EQ(SendMessageA(w, k3page::kGetUserSlot, 9, 0), -5);
    EXPECT_EQ(page->Deactivate(), S_OK);
    page->SetObjects(0, nullptr);
}

TEST_F(Page, TenActivationsOfOnePage)
{
    Filter filter(k3::kCodeNIDS);
    Frame frame;
    IUnknown* object = filter.unknown();
    // One connection serves all ten rounds; only the activation is repeated.
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    const RECT r{0, 0, 559, 305};
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(page->Activate(frame.window(), &r, FALSE), S_OK) << i;
        // One refresh tick falls due and is dispatched while the panel is up, so a round covers
        // more than creation and destruction.
        k3user::AdvanceClock(k3page::kRefreshPeriodMs);
        k3user::PumpMessages();
        ASSERT_EQ(page->Deactivate(), S_OK) << i;
    }
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
}

TEST_F(Page, SelectionSetUpTakesEveryControllerAndStartsAtTheFirst)
{
    const struct {
        uint32_t code;
        size_t controls;
    } table[] = {{k3::kCodeNSHS, 17}, {k3::kCodeMSXS, 0}};
    for (const auto& t : table) {
        Filter filter(t.code);
        IPropertyPage* p = createPage();
        IUnknown* object = filter.unknown();
        ASSERT_EQ(p->SetObjects(1, &object), S_OK);
        cAmProp* prop = amProp(p);
        // Selection is set up without activating the page, so it works from the shell's
        // controllers and needs no window.
        prop->SetupSelection();
        size_t nonNull = 0;
        for (const cCONTROLLER* c : filter.shell().GetControls())
            nonNull += c != nullptr;
        EXPECT_EQ(prop->GetSelectionList().size(), nonNull);
        EXPECT_LE(nonNull, t.controls);
        EXPECT_EQ(prop->GetMinSelection(), 0);
        EXPECT_EQ(prop->GetMaxSelection(), 3);
        // Calling front() on an empty vector is undefined, so the component without controllers
        // expects null as its first element.
        CSelectable* first = t.controls ? filter.shell().GetControls().front() : nullptr;
        for (int n = 0; n < kNumNeighbours; ++n)
            EXPECT_EQ(prop->GetNeighbour(ENeighbours(n)), first);
        p->SetObjects(0, nullptr);
        p->Release();
    }
}

TEST(PageClasses, ThePanelClassIsRegisteredWhileTheModuleIsLoaded)
{
    WNDCLASSA wc{};
    // No page is created in this test, so the class must have been registered by the module
    // itself.
    ASSERT_TRUE(GetClassInfoA(k3::moduleInstance(), "K3ClassR5.0", &wc));
    EXPECT_EQ(wc.style, 0u);
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 30);
    EXPECT_EQ(wc.lpszMenuName, nullptr);
    EXPECT_NE(wc.hCursor, nullptr);
    EXPECT_NE(wc.hbrBackground, nullptr);
}

} // namespace
