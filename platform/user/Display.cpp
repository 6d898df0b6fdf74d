// Display.cpp - where top-level windows appear: nowhere (headless: they live
// in their back buffers) or on an X server, one X window each, with the X
// input turned into the messages a desktop would send.
//
// The X connection is served by the thread running a message loop; each
// thread takes only the X events of its own windows. All X calls are made
// under one lock.
#include "UserInternal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace k3user::detail {

namespace {

// Overrides nothing, so each call ends in the base class's own implementation.
class Headless final : public Backend {};

// Xlib's default handler prints the error and ends the process. This one lets the program go on
// when a request fails, for example because the X window is already gone. The handler applies to
// the whole process, not to one connection.
int ignoreXError(::Display*, XErrorEvent*) { return 0; }

// An X key symbol as a virtual-key code, 0 for keys we do not report.
int virtualKey(KeySym k)
{
    // Both letter cases give the same code, since virtual-key codes for letters are the capitals:
    // XK_c is 2 after XK_a and becomes 'C'. The ranges here rely on the symbols being consecutive.
    if (k >= XK_a && k <= XK_z)
        return static_cast<int>('A' + (k - XK_a));
    if (k >= XK_A && k <= XK_Z)
        return static_cast<int>('A' + (k - XK_A));
    if (k >= XK_0 && k <= XK_9)
        return static_cast<int>('0' + (k - XK_0));
    if (k >= XK_KP_0 && k <= XK_KP_9)
        return static_cast<int>(VK_NUMPAD0 + (k - XK_KP_0));
    if (k >= XK_F1 && k <= XK_F12)
        return static_cast<int>(VK_F1 + (k - XK_F1));
    switch (k) {
    case XK_Shift_L:
    case XK_Shift_R:
        return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
        return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return VK_MENU;
    case XK_Return:
    case XK_KP_Enter:
        return VK_RETURN;
    // X reports Shift+Tab as a symbol of its own; both are the Tab key, and Shift is tracked
    // separately.
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return VK_TAB;
    case XK_Escape:
        return VK_ESCAPE;
    case XK_BackSpace:
        return VK_BACK;
    case XK_Delete:
    case XK_KP_Delete:
        return VK_DELETE;
    case XK_Insert:
        return VK_INSERT;
    case XK_Home:
        return VK_HOME;
    case XK_End:
        return VK_END;
    case XK_Page_Up:
        return VK_PRIOR;
    case XK_Page_Down:
        return VK_NEXT;
    case XK_Left:
        return VK_LEFT;
    case XK_Up:
        return VK_UP;
    case XK_Right:
        return VK_RIGHT;
    case XK_Down:
        return VK_DOWN;
    case XK_space:
        return VK_SPACE;
    case XK_KP_Add:
        return VK_ADD;
    case XK_KP_Subtract:
        return VK_SUBTRACT;
    case XK_KP_Multiply:
        return VK_MULTIPLY;
    case XK_KP_Divide:
        return VK_DIVIDE;
    case XK_KP_Decimal:
        return VK_DECIMAL;
    case XK_minus:
        return VK_OEM_MINUS;
    case XK_equal:
    case XK_plus:
        return VK_OEM_PLUS;
    case XK_comma:
        return VK_OEM_COMMA;
    case XK_period:
        return VK_OEM_PERIOD;
    default:
        return 0;
    }
}

// Ties a top-level window to its X window through a Native record, reachable from the window as
// w.native and from X events through byX_. The methods take lock_ around their X calls. It is not
// recursive, so nothing done under it may call back into this class.
class X11 final : public Backend {
public:
    explicit X11(::Display* dpy) : dpy_(dpy)
    {
        XSetErrorHandler(ignoreXError);
        // These names are looked up once here because translate() compares them with each client
        // message.
        wmProtocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        wmDelete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    }

    void created(Window& w) override
    {
        std::lock_guard<std::mutex> g(lock_);
        const int screen = DefaultScreen(dpy_);
        ::Window xw = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), w.rect.left, w.rect.top,
                                          static_cast<unsigned>(std::max(w.width(), 1)),
                                          static_cast<unsigned>(std::max(w.height(), 1)), 0,
                                          BlackPixel(dpy_, screen), WhitePixel(dpy_, screen));
        XSelectInput(dpy_, xw,
                     ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                         KeyReleaseMask | StructureNotifyMask);
        // Announces that the program handles closing itself. The window manager then sends a
        // client message, which translate() turns into WM_CLOSE, instead of cutting the
        // connection.
        XSetWMProtocols(dpy_, xw, &wmDelete_, 1);
        XStoreName(dpy_, xw, w.text.c_str());
        // The window keeps the size its program gives it.
        XSizeHints* hints = XAllocSizeHints();
        // Equal minimum and maximum sizes tell the window manager that the user may not resize the
        // window.
        hints->flags = PPosition | PMinSize | PMaxSize;
        hints->min_width = hints->max_width = std::max(w.width(), 1);
        hints->min_height = hints->max_height = std::max(w.height(), 1);
        XSetWMNormalHints(dpy_, xw, hints);
        XFree(hints);
        cairo_surface_t* xs = cairo_xlib_surface_create(dpy_, xw, DefaultVisual(dpy_, screen), std::max(w.width(), 1),
                                                        std::max(w.height(), 1));
        // The record keeps the thread and handle beside the X window, so poll() can route an event
        // without touching the Window while lock_ is held.
        w.native = new Native{xw, xs, w.thread, w.handle};
        byX_[xw] = static_cast<Native*>(w.native);
        // Xlib buffers requests. Without a flush the window might not appear until some later call
        // happens to send the buffer.
        XFlush(dpy_);
    }

    void destroyed(Window& w) override
    {
        auto* n = static_cast<Native*>(w.native);
        if (!n)
            return;
        std::lock_guard<std::mutex> g(lock_);
        // The cairo surface draws on the X window, so it is released first; the record is deleted
        // last because both calls before it read from it. Events still queued for this window no
        // longer match an entry and poll() discards them.
        cairo_surface_destroy(n->surface);
        XDestroyWindow(dpy_, n->window);
        byX_.erase(n->window);
        XFlush(dpy_);
        delete n;
        w.native = nullptr;
    }

    void shown(Window& w, bool show) override
    {
        auto* n = static_cast<Native*>(w.native);
        if (!n)
            return;
        std::lock_guard<std::mutex> g(lock_);
        if (show)
            XMapWindow(dpy_, n->window);
        else
            XUnmapWindow(dpy_, n->window);
        XFlush(dpy_);
    }

    // Brings the X window, its size hints and the cairo surface to the window's new rectangle.
    void moved(Window& w) override
    {
        auto* n = static_cast<Native*>(w.native);
        if (!n)
            return;
        std::lock_guard<std::mutex> g(lock_);
        const int width = std::max(w.width(), 1);
        const int height = std::max(w.height(), 1);
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PPosition | PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        // Sent before the resize: the old hints allow just the old size, and a window manager
        // could hold the window to it.
        XSetWMNormalHints(dpy_, n->window, hints);
        XFree(hints);
        XMoveResizeWindow(dpy_, n->window, w.rect.left, w.rect.top, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
        // Cairo does not notice that an X window was resized and would go on clipping to the old
        // size.
        cairo_xlib_surface_set_size(n->surface, width, height);
        XFlush(dpy_);
    }

    void titled(Window& w) override
    {
        auto* n = static_cast<Native*>(w.native);
        if (!n)
            return;
        std::lock_guard<std::mutex> g(lock_);
        XStoreName(dpy_, n->window, w.text.c_str());
        XFlush(dpy_);
    }

    // Copies one area of the window's back buffer to the screen. Both surfaces start at the
    // window's top left corner, so area applies to either without an offset.
    void presented(Window& w, const RECT& area) override
    {
        auto* n = static_cast<Native*>(w.native);
        if (!n || !w.surface)
            return;
        std::lock_guard<std::mutex> g(lock_);
        cairo_t* cr = cairo_create(n->surface);
        cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
        cairo_clip(cr);
        cairo_set_source_surface(cr, w.surface, 0, 0);
        // Replaces the pixels instead of blending them, so alpha in the back buffer does not let
        // the old screen contents show through.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(n->surface);
        XFlush(dpy_);
    }

    // Takes the waiting events of the calling thread one by one without blocking. Returns true if
    // at least one belonged to a window that still exists.
    bool poll() override
    {
        const DWORD me = currentThread();
        bool any = false;
        for (;;) {
            XEvent e;
            HWND target = nullptr;
            {
                std::lock_guard<std::mutex> g(lock_);
                Match m{this, me};
                // Does not wait. Events that mine() refuses stay in Xlib's queue, in order, for
                // the threads they belong to.
                if (!XCheckIfEvent(dpy_, &e, &X11::mine, reinterpret_cast<XPointer>(&m)))
                    break;
                auto it = byX_.find(e.xany.window);
                if (it == byX_.end())
                    continue; // a window already gone
                // The handle is copied while the lock protects the record; once it is released,
                // destroyed() could delete the record.
                target = it->second->handle;
            }
            // From here on the lock is free, so that translating an event can lead back into this
            // class without a deadlock. The window is looked up again because it may have gone in
            // the meantime.
            Window* w = again(target);
            if (!w)
                continue;
            any = true;
            translate(*w, e);
        }
        return any;
    }

    bool needsPolling() const override { return true; }

    // Moves the X window into a foreign one and returns its id, or 0 if there is no X window or no
    // parent.
    unsigned long embed(Window& w, unsigned long parent) override
    {
        auto* n = static_cast<Native*>(w.native);
        if (!n || parent == 0)
            return 0;
        std::lock_guard<std::mutex> g(lock_);
        // The foreign window's owner places and sizes it; the desktop's
        // window manager no longer sees a top-level window.
        XReparentWindow(dpy_, n->window, static_cast<::Window>(parent), 0, 0);
        // Waits until the server has processed the request, so the reparenting is done when the
        // caller gets the id. False keeps the events already queued.
        XSync(dpy_, False);
        return n->window;
    }

private:
    struct Native {
        ::Window window;
        cairo_surface_t* surface;
        DWORD thread;
        HWND handle;
    };
    struct Match {
        X11* self;
        DWORD thread;
    };

    // Events of the calling thread's windows, and of windows no longer ours.
    static Bool mine(::Display*, XEvent* e, XPointer arg)
    {
        auto* m = reinterpret_cast<Match*>(arg);
        auto it = m->self->byX_.find(e->xany.window);
        return it == m->self->byX_.end() || it->second->thread == m->thread;
    }

    // Takes Shift and Control from the mask in the mouse event, which corrects the key table when
    // a modifier changed while another window had the keyboard.
    void syncModifiers(unsigned state)
    {
        setKey(VK_SHIFT, (state & ShiftMask) != 0);
        setKey(VK_CONTROL, (state & ControlMask) != 0);
    }

    void translate(Window& w, XEvent& e)
    {
        switch (e.type) {
        case Expose: {
            // X gives a position and a size, RECT wants edges: x = 10 with width 20 becomes left
            // 10 and right 30, the right edge excluded.
            const RECT r{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height};
            invalidate(w, &r, false, true);
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            const bool down = e.type == ButtonPress;
            UINT message = 0;
            switch (e.xbutton.button) {
            case Button1:
                message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                break;
            case Button2:
                message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                break;
            case Button3:
                message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                break;
            default:
                return; // wheel steps are not reported
            }
            syncModifiers(e.xbutton.state);
            injectMouse(w, message, e.xbutton.x, e.xbutton.y);
            break;
        }
        case MotionNotify:
            syncModifiers(e.xmotion.state);
            injectMouse(w, WM_MOUSEMOVE, e.xmotion.x, e.xmotion.y);
            break;
        case KeyPress:
        case KeyRelease: {
            // Index 0 asks for the key's unshifted symbol, so Shift does not change the virtual
            // key. The typed character is worked out later by TranslateMessage.
            const int vk = virtualKey(XLookupKeysym(&e.xkey, 0));
            if (vk)
                injectKey(w, vk, e.type == KeyPress, e.xkey.keycode);
            break;
        }
        case ClientMessage:
            // The first data item names the protocol. WM_CLOSE is posted, not sent, so the window
            // closes in its message loop and not in the middle of poll().
            if (e.xclient.message_type == wmProtocols_ && static_cast<Atom>(e.xclient.data.l[0]) == wmDelete_)
                post(w, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
    }

    ::Display* dpy_;
    Atom wmProtocols_;
    Atom wmDelete_;
    std::mutex lock_;
    std::map<::Window, Native*> byX_;
};

Headless g_headless;
// Null until a display is chosen. Being atomic, it lets backend() skip g_selectLock once the
// choice is made.
std::atomic<Backend*> g_backend{nullptr};
std::atomic<bool> g_isX11{false};
std::mutex g_selectLock;
X11* g_x11 = nullptr; // kept for the process's life once opened

// Opens the connection once and reuses it. Both callers hold g_selectLock, which protects g_x11.
// Returns null if DISPLAY is unset or empty or the server cannot be reached, and a later call
// tries again.
X11* openX11()
{
    if (g_x11)
        return g_x11;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return nullptr;
    g_x11 = new X11(dpy);
    return g_x11;
}

bool anyTopLevel()
{
    std::lock_guard<std::mutex> g(tables().lock);
    return !tables().topLevels.empty();
}

} // namespace

// Chooses the display on first use. K3_DISPLAY set to "headless" forces that choice; otherwise X
// is tried, with headless as the fallback and no error set here.
Backend& backend()
{
    if (Backend* b = g_backend.load())
        return *b;
    std::lock_guard<std::mutex> g(g_selectLock);
    // Tested again under the lock, since another thread may have chosen while this one waited for
    // it.
    if (!g_backend.load()) {
        const char* want = std::getenv("K3_DISPLAY");
        X11* x = nullptr;
        if (!want || std::strcmp(want, "headless") != 0)
            x = openX11();
        // Stored before g_backend: a thread that finds the backend without the lock may read this
        // flag next, as CurrentDisplay does.
        g_isX11 = x != nullptr;
        g_backend = x ? static_cast<Backend*>(x) : &g_headless;
    }
    return *g_backend.load();
}

} // namespace k3user::detail

namespace k3user {

using namespace detail;

bool SelectDisplay(Display display)
{
    std::lock_guard<std::mutex> g(g_selectLock);
    // Existing top-level windows carry the native part of the current backend, so the choice
    // cannot change under them. This takes the table lock inside g_selectLock; code holding the
    // table lock must therefore not take g_selectLock.
    if (anyTopLevel()) {
        setError(ERROR_BUSY);
        return false;
    }
    if (display == Display::Headless) {
        g_backend = &g_headless;
        g_isX11 = false;
        return true;
    }
    // Unlike backend(), an explicit request for X does not fall back: it fails and leaves the
    // previous choice as it was.
    X11* x = openX11();
    if (!x) {
        setError(ERROR_NOT_SUPPORTED);
        return false;
    }
    g_backend = x;
    g_isX11 = true;
    return true;
}

unsigned long EmbedTopLevel(HWND topLevel, unsigned long parentWindow)
{
    Window* w = find(topLevel);
    if (!w)
        return 0;
    if (w->parent || parentWindow == 0) {
        setError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The window keeps its size but moves to (0, 0), the place it gets inside the foreign parent.
    // injectMouse adds this origin to incoming positions, so it must agree.
    w->rect = RECT{0, 0, w->width(), w->height()};
    const unsigned long id = backend().embed(*w, parentWindow);
    if (id == 0)
        setError(ERROR_NOT_SUPPORTED);
    return id;
}

Display CurrentDisplay()
{
    // Called for its effect: it makes the choice if none was made yet, so the flag below is
    // meaningful.
    backend();
    return g_isX11 ? Display::X11 : Display::Headless;
}

} // namespace k3user
