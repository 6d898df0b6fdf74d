// Lv2UiTest.cpp - the panel as the bundle's LV2 UI, as an X11 host uses it:
// the plug-in and its UI loaded from the bundle, the UI given the running
// instance and a parent window of the host's on a private Xvfb server. Its
// own executable: the window system's X connection lives as long as the
// process.
#include <gtest/gtest.h>

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include "IK3HostAccess.h"
#include "Xvfb.h"
#include "K3Lv2Instance.h"

// After gtest: Xlib's macros (None, Bool) would rename gtest's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kBundle = std::string(K3_LV2_BUNDLE) + "/";

using k3test::Xvfb;

struct Resized {
    int width = 0, height = 0;
};

int recordSize(LV2UI_Feature_Handle handle, int width, int height)
{
    auto* r = static_cast<Resized*>(handle);
    r->width = width;
    r->height = height;
    return 0;
}

std::vector<::Window> childrenOf(::Display* dpy, ::Window parent)
{
    ::Window root = 0, up = 0;
    ::Window* kids = nullptr;
    unsigned count = 0;
    std::vector<::Window> out;
    if (XQueryTree(dpy, parent, &root, &up, &kids, &count)) {
        out.assign(kids, kids + count);
        XFree(kids);
    }
    return out;
}

class Lv2Ui : public ::testing::Test {
protected:
    // One server for the suite: the window system keeps its connection to
    // the first display it opened.
    static void SetUpTestSuite() { xvfb_ = new Xvfb; }
    static void TearDownTestSuite()
    {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override
    {
        if (xvfb_->display().empty())
            GTEST_SKIP() << "Xvfb is not installed";
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr);
        plugin_ = dlopen((kBundle + "k3_lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ui_ = dlopen((kBundle + "k3_lv2_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin_, nullptr) << dlerror();
        ASSERT_NE(ui_, nullptr) << dlerror();
        auto pluginEntry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(plugin_, "lv2_descriptor"));
        auto uiEntry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(ui_, "lv2ui_descriptor"));
        ASSERT_TRUE(pluginEntry && uiEntry);
        uiDescriptor_ = uiEntry(0);
        ASSERT_NE(uiDescriptor_, nullptr);
        EXPECT_STREQ(uiDescriptor_->URI, "urn:k3:ui");
        for (uint32_t i = 0; const LV2_Descriptor* d = pluginEntry(i); ++i)
            plugins_.push_back(d);
        ASSERT_EQ(plugins_.size(), 3u);
        parent_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 900, 700, 0, 0, 0);
        XMapWindow(dpy_, parent_);
        XSync(dpy_, False);
    }
    void TearDown() override
    {
        if (dpy_) {
            if (parent_)
                XDestroyWindow(dpy_, parent_);
            XCloseDisplay(dpy_);
        }
        // The libraries stay loaded: the module's window classes and the
        // window system outlive them in this process.
    }

    static inline Xvfb* xvfb_ = nullptr;
    ::Display* dpy_ = nullptr;
    void* plugin_ = nullptr;
    void* ui_ = nullptr;
    const LV2UI_Descriptor* uiDescriptor_ = nullptr;
    std::vector<const LV2_Descriptor*> plugins_;
    ::Window parent_ = 0;
};

// Every plug-in's panel sits inside the host's window at the page's size,
// runs in the host's idle calls, hears port changes, and leaves nothing
// behind.
TEST_F(Lv2Ui, ThePanelLivesInTheHostsWindowForEveryPlugin)
{
    const auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(uiDescriptor_->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    for (const LV2_Descriptor* d : plugins_) {
        SCOPED_TRACE(d->URI);
        LV2_Handle instance = d->instantiate(d, 48000.0, kBundle.c_str(), nullptr);
        ASSERT_NE(instance, nullptr);
        Resized size;
        LV2UI_Resize resize{&size, recordSize};
        const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent_)};
        const LV2_Feature accessFeature{LV2_INSTANCE_ACCESS_URI, instance};
        const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
        const LV2_Feature* features[] = {&parentFeature, &accessFeature, &resizeFeature, nullptr};
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = uiDescriptor_->instantiate(uiDescriptor_, d->URI, kBundle.c_str(), nullptr, nullptr,
                                                     &widget, features);
        ASSERT_NE(ui, nullptr);
        EXPECT_GT(size.width, 100);
        EXPECT_GT(size.height, 100);
        const ::Window embedded = ::Window(reinterpret_cast<uintptr_t>(widget));
        const std::vector<::Window> kids = childrenOf(dpy_, parent_);
        ASSERT_EQ(kids.size(), 1u);
        EXPECT_EQ(kids[0], embedded);
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(dpy_, embedded, &a));
        EXPECT_EQ(a.width, size.width);
        EXPECT_EQ(a.height, size.height);
        EXPECT_EQ(a.x, 0);
        EXPECT_EQ(a.y, 0);
        EXPECT_EQ(a.map_state, IsViewable);

        // A host's control change (the first control port is 4), then the
        // panel's own time.
        const float value = 0.0f;
        uiDescriptor_->port_event(ui, 4, sizeof value, 0, &value);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(idle->idle(ui), 0);
            usleep(20000);
        }
        // The panel's picture reached the host's window (not one flat colour).
        XImage* image = XGetImage(dpy_, embedded, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        std::set<unsigned long> colours;
        for (int y = 0; y < a.height; y += 4)
            for (int x = 0; x < a.width; x += 4)
                colours.insert(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        EXPECT_GT(colours.size(), 8u);
        uiDescriptor_->cleanup(ui);
        d->cleanup(instance);
        XSync(dpy_, False);
        EXPECT_TRUE(childrenOf(dpy_, parent_).empty());
    }
}

struct Written {
    uint32_t port = 0;
    uint32_t size = 0;
    uint32_t format = 0;
    float value = 0.0f;
};

void recordWrite(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    Written w{port, size, format, 0.0f};
    if (size == sizeof(float))
        std::memcpy(&w.value, buffer, sizeof(float));
    static_cast<std::vector<Written>*>(controller)->push_back(w);
}

// An instance with every port connected: the controls at their defaults,
// a block of silence first (so the filters' memories agree whatever the
// settings), then a signal.
struct Running {
    static constexpr uint32_t kFrames = 256;
    const LV2_Descriptor* d;
    LV2_Handle handle;
    std::vector<float> in[2], out[2];
    std::vector<float> controls;
    std::vector<float> spare; // meters, latency

    Running(const LV2_Descriptor* descriptor, const std::string& bundle) : d(descriptor)
    {
        handle = d->instantiate(d, 48000.0, bundle.c_str(), nullptr);
        if (!handle)
            return;
        const k3lv2::InstanceView& v = view();
        for (int ch = 0; ch < 2; ++ch) {
            in[ch].assign(kFrames, 0.0f);
            out[ch].assign(kFrames, 0.0f);
            d->connect_port(handle, uint32_t(ch), in[ch].data());
            d->connect_port(handle, 2 + uint32_t(ch), out[ch].data());
        }
        for (const k3lv2::ControlPort& c : v.portModel->controls)
            controls.push_back(float(c.values[size_t(c.defaultState)]));
        for (size_t i = 0; i < controls.size(); ++i)
            d->connect_port(handle, v.controlPort + uint32_t(i), &controls[i]);
        spare.assign(5, 0.0f);
        for (uint32_t i = 0; i < 5; ++i)
            d->connect_port(handle, v.controlPort + uint32_t(controls.size()) + i, &spare[i]);
        d->activate(handle);
    }
    ~Running()
    {
        if (handle)
            d->cleanup(handle);
    }
    const k3lv2::InstanceView& view() const { return *static_cast<const k3lv2::InstanceView*>(handle); }
    size_t control(const char* symbol) const
    {
        const auto& cs = view().portModel->controls;
        for (size_t i = 0; i < cs.size(); ++i)
            if (cs[i].symbol == symbol)
                return i;
        return cs.size();
    }
    void run(bool signal, uint32_t block)
    {
        for (uint32_t i = 0; i < kFrames; ++i) {
            const double t = double(block * kFrames + i) / 48000.0;
            in[0][i] = signal ? float(0.5 * std::sin(2.0 * M_PI * 440.0 * t)) : 0.0f;
            in[1][i] = signal ? float(0.3 * std::sin(2.0 * M_PI * 1300.0 * t)) : 0.0f;
        }
        d->run(handle, kFrames);
    }
};

// A panel gesture reaches the host's port once, as the value the panel set;
// when the host sends that value back, the plug-in finds it in place: it
// hands the module nothing more, and the sound is that of an instance set so
// from the start, with no glide back. A ramped control and both modes (set
// through another interface than the ramped controls).
TEST_F(Lv2Ui, ThePanelsChangesFollowToTheHostsPorts)
{
    const LV2_Descriptor* d = plugins_[0];
    ASSERT_STREQ(d->URI, "urn:k3:shuffler");
    for (const char* symbol : {"width", "ms_mode", "vu_mode"}) {
        SCOPED_TRACE(symbol);
        Running panel(d, kBundle), still(d, kBundle);
        ASSERT_TRUE(panel.handle && still.handle);
        const size_t control = panel.control(symbol);
        ASSERT_LT(control, panel.controls.size());
        const k3lv2::ControlPort& port = panel.view().portModel->controls[control];
        // Far from the default: a glide back would pass through audible states.
        const int32_t state = port.defaultState < port.numStates / 2 ? port.numStates - 1 : 0;
        const float value = float(port.values[size_t(state)]);
        still.controls[control] = value;
        panel.run(false, 0);
        still.run(false, 0);

        std::vector<Written> writes;
        const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent_)};
        const LV2_Feature accessFeature{LV2_INSTANCE_ACCESS_URI, panel.handle};
        const LV2_Feature* features[] = {&parentFeature, &accessFeature, nullptr};
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = uiDescriptor_->instantiate(uiDescriptor_, d->URI, kBundle.c_str(), recordWrite, &writes,
                                                     &widget, features);
        ASSERT_NE(ui, nullptr);
        const auto* idle =
            static_cast<const LV2UI_Idle_Interface*>(uiDescriptor_->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);
        idle->idle(ui);
        EXPECT_TRUE(writes.empty());

        // The panel moves the control (as its control does, through the filter).
        IK3HostAccess* access = nullptr;
        ASSERT_EQ(panel.view().filter->QueryInterface(IID_IK3HostAccess, reinterpret_cast<void**>(&access)), S_OK);
        ASSERT_EQ(access->SetParamState(port.param, state), S_OK);
        access->Release();
        for (int i = 0; i < 3; ++i)
            idle->idle(ui);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].port, panel.view().controlPort + uint32_t(control));
        EXPECT_EQ(writes[0].size, sizeof(float));
        EXPECT_EQ(writes[0].format, 0u);
        EXPECT_EQ(writes[0].value, value);

        // The host takes the value into its port.
        panel.controls[control] = writes[0].value;
        const uint32_t handedOver = panel.view().changes.load();
        for (uint32_t block = 1; block < 8; ++block) {
            panel.run(true, block);
            still.run(true, block);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(panel.out[ch], still.out[ch]) << "block " << block << " channel " << ch;
            idle->idle(ui);
        }
        EXPECT_EQ(panel.view().changes.load(), handedOver);
        EXPECT_EQ(panel.view().applied[control].load(), state);
        EXPECT_EQ(writes.size(), 1u);
        uiDescriptor_->cleanup(ui);
    }
}

// Without the running instance or the host's window there is no panel.
TEST_F(Lv2Ui, RefusesWithoutInstanceOrParent)
{
    const LV2_Descriptor* d = plugins_[0];
    LV2_Handle instance = d->instantiate(d, 48000.0, kBundle.c_str(), nullptr);
    ASSERT_NE(instance, nullptr);
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent_)};
    const LV2_Feature accessFeature{LV2_INSTANCE_ACCESS_URI, instance};
    const LV2_Feature* noAccess[] = {&parentFeature, nullptr};
    const LV2_Feature* noParent[] = {&accessFeature, nullptr};
    const LV2_Feature* all[] = {&parentFeature, &accessFeature, nullptr};
    struct Case {
        const char* what;
        const char* uri;
        const LV2_Feature* const* features;
    } cases[] = {{"no instance-access", d->URI, noAccess},
                 {"no parent", d->URI, noParent},
                 {"not a K3 plug-in", "urn:other:plugin", all}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LV2UI_Widget widget = nullptr;
        EXPECT_EQ(uiDescriptor_->instantiate(uiDescriptor_, c.uri, kBundle.c_str(), nullptr, nullptr, &widget,
                                             c.features),
                  nullptr);
    }
    d->cleanup(instance);
    EXPECT_TRUE(childrenOf(dpy_, parent_).empty());
}

} // namespace
