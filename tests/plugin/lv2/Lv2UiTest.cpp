// Lv2UiTest.cpp - the panel as the bundle's LV2 UI, as an X11 host uses it:
// the plug-in and its UI loaded from the bundle, the UI given the running
// instance and a parent window of the host's on a private Xvfb server. Its
// own executable: the window system's X connection lives as long as the
// process.
#include <gtest/gtest.h>

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

// After gtest: Xlib's macros (None, Bool) would rename gtest's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kBundle = std::string(K3_LV2_BUNDLE) + "/";

// Xvfb on a display number it picks itself (-displayfd), stopped at the end.
class Xvfb {
public:
    Xvfb()
    {
        const char* binary = "/usr/bin/Xvfb";
        if (access(binary, X_OK) != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl(binary, binary, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~Xvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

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
