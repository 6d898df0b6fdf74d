// UserInternal.h - the window system's tables, shared by its sources only.
//
// One mutex guards the tables (windows, classes, thread queues). A window's
// own fields are touched only by its thread, so they are read without the
// mutex; other threads only look handles up and queue messages. No lock is
// held while a window procedure runs.
#ifndef K3_PLATFORM_USER_INTERNAL_H
#define K3_PLATFORM_USER_INTERNAL_H

#include "WinUser.h"

#include <cairo.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace k3user::detail {

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    std::vector<uint8_t> classExtra;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windows = 0; // how many windows of the class exist
};

struct Timer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;
    uint64_t due = 0;
    TIMERPROC proc = nullptr;
};

// One thread's queue. Posted messages are guarded by the table mutex (any
// thread posts); the rest belongs to the thread itself.
struct ThreadQueue {
    DWORD id = 0;
    std::deque<MSG> posted;
    std::condition_variable wake;
    bool quit = false;
    int quitCode = 0;
    // The thread's own.
    std::vector<Timer> timers;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND active = nullptr;
    MSG last;
};

struct Window;

// What a display does for the top-level windows it shows.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void created(Window&) {}
    virtual void destroyed(Window&) {}
    virtual void shown(Window&, bool) {}
    virtual void moved(Window&) {}
    virtual void titled(Window&) {}
    // The rectangle (top-level client coordinates) of the back buffer changed.
    virtual void presented(Window&, const RECT&) {}
    // Takes waiting display events into the queues; true when it did.
    virtual bool poll() { return false; }
    // Whether GetMessageA must wake to look at the display now and then.
    virtual bool needsPolling() const { return false; }
    // Puts the top-level window's display window inside a foreign one;
    // returns the display's id of it, 0 when the display has no such thing.
    virtual unsigned long embed(Window&, unsigned long) { return 0; }
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD thread = 0;
    HWND parent = nullptr;
    HWND owner = nullptr;
    std::vector<HWND> children; // z-order, top first
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect; // in the parent's client coordinates (screen for a top-level window)
    std::string text;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    std::vector<uint8_t> extra;
    std::map<std::string, HANDLE> props; // upper-cased names
    bool destroying = false;

    // Painting.
    bool invalid = false;
    RECT update; // client coordinates, valid while `invalid`
    bool erase = false;
    unsigned paints = 0; // BeginPaint calls, to see whether WM_PAINT was handled
    RECT paintClip;      // the last BeginPaint's clip in back-buffer coordinates

    // Dialogs: the slots at DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER.
    bool dialog = false;
    LONG_PTR msgResult = 0;
    DLGPROC dlgProc = nullptr;
    LONG_PTR dlgUser = 0;
    bool ended = false;
    INT_PTR endResult = 0;
    HFONT dialogFont = nullptr;

    // Top-level windows: the back buffer and the display's part.
    cairo_surface_t* surface = nullptr;
    void* native = nullptr;

    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }
};

struct Tables {
    std::mutex lock;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevels; // z-order, top first
    std::map<std::string, std::shared_ptr<WindowClass>> classes; // upper-cased names
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    uintptr_t nextHandle = 0x10010;
    ATOM nextAtom = 0xC000;
};

Tables& tables();

// The calling thread's id and queue (made on first use).
DWORD currentThread();
ThreadQueue& myQueue();
std::shared_ptr<ThreadQueue> queueOf(DWORD thread); // null when none (lock held)

// The window behind a handle on the calling thread, or null (sets
// ERROR_INVALID_WINDOW_HANDLE).
Window* find(HWND handle);
// Any thread: the window or null, with the table lock held by the caller.
Window* findLocked(HWND handle);

void setError(DWORD code);
std::string upper(const char* s);

// The clock in milliseconds.
uint64_t now();

// Geometry.
POINT clientOrigin(const Window& w); // the client area's top-left in screen coordinates
Window* topLevelOf(Window& w);
POINT offsetInTop(const Window& w); // client origin within the top-level's back buffer
bool visible(const Window& w);

// Messages.
LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void post(Window& target, UINT message, WPARAM wParam, LPARAM lParam);
void removeMessagesFor(HWND window);
void wakeAll();

// Painting.
void invalidate(Window& w, const RECT* rect, bool erase, bool children);
void validate(Window& w);
void ensureSurface(Window& top);
void freeSurface(Window& top);
// Paints every invalid window of the tree under `top`.
void paintTree(Window& top);
Window* nextToPaint(ThreadQueue& q, HWND filter);
// Fills the client area with the class background brush; false without one.
bool eraseBackground(Window& w, HDC dc);

// Input, from the display or the tests.
BOOL injectMouse(Window& top, UINT message, int x, int y);
BOOL injectKey(Window& top, int vk, bool down, UINT scan);

// The display.
Backend& backend();

// Dialogs: the predefined dialog class.
void registerDialogClass();

int mulDiv(int value, int numerator, int denominator);

// Key and cursor state as the display last reported it.
uint8_t keyBits(int vk);     // as the keyboard reports it
uint8_t syncKeyBits(int vk); // as of the input messages taken
void setKey(int vk, bool down);
// An input message leaves the queue: the key state follows it.
void takeInput(const MSG& m);
void setCursor(int x, int y);
void manualClock(bool manual);
void advance(DWORD ms);

// Set while CreateDialogIndirectParamA creates the dialog window itself.
extern thread_local bool t_creatingDialog;

// Keeps fields a window procedure may have freed from being read: the
// handle is looked up again after every call out.
inline Window* again(HWND handle)
{
    std::lock_guard<std::mutex> g(tables().lock);
    return findLocked(handle);
}

} // namespace k3user::detail

#endif // K3_PLATFORM_USER_INTERNAL_H
