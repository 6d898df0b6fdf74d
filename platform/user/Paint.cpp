// Paint.cpp - update rectangles, WM_PAINT, DCs on the back buffers, and
// writing a top-level window as PNG.
//
// A parent paints under its children (the back buffer is shared), so
// invalidating a window invalidates the parts of its visible descendants it
// covers, and WM_PAINT goes to a parent before its children.
#include "UserInternal.h"

#include "gdi/GdiSurface.h"

#include <algorithm>
#include <map>

namespace k3user::detail {

namespace {

// Keeps one bounding update rectangle per window and turns it into painting. InvalidateRect and
// RedrawWindow grow it, nextToPaint and paintTree search window trees for one still pending,
// BeginPaint takes and clears it and opens a DC clipped to it, and EndPaint hands the painted area
// to the display backend. GetDC and ReleaseDC give the same access outside WM_PAINT, with a table
// remembering the open DCs. Windows draw into the surface of their top-level window, so client
// rectangles are shifted by offsetInTop first. Handlers may destroy windows, which is why handles
// are looked up again after calls out.
bool emptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Disjoint inputs would leave an inverted rectangle: {0,0,10,10} and {20,0,30,10} give left 20
    // and right 10. Zeroing it gives callers one form of empty.
    if (emptyRect(r))
        r = RECT{};
    return r;
}

RECT unite(const RECT& a, const RECT& b)
{
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT offset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The part of the window's client area that shows through its ancestors, in
// back-buffer coordinates.
RECT visibleInTop(const Window& w)
{
    const POINT o = offsetInTop(w);
    RECT r{o.x, o.y, o.x + w.width(), o.y + w.height()};
    const Window* at = &w;
    while (at->parent) {
        const Window* up = again(at->parent);
        if (!up)
            break;
        const POINT uo = offsetInTop(*up);
        // Every ancestor clips in turn. A child at x 80 that is 50 wide, in a top-level 100 wide,
        // keeps only x 80 to 100.
        r = intersect(r, RECT{uo.x, uo.y, uo.x + up->width(), uo.y + up->height()});
        at = up;
    }
    return r;
}

Window* firstInvalid(HWND handle, HWND filter)
{
    Window* w = again(handle);
    // A hidden window ends the search for its whole subtree, so its descendants keep their update
    // areas until it is shown.
    if (!w || !(w->style & WS_VISIBLE))
        return nullptr;
    // A window that the filter rejects is still searched below, since the filter may name one of
    // its descendants.
    if (w->invalid && (!filter || filter == handle))
        return w;
    const std::vector<HWND> kids = w->children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) { // bottom first: the top one paints last
        if (Window* hit = firstInvalid(*it, filter))
            return hit;
    }
    return nullptr;
}

struct OpenDC {
    HWND window;
    RECT area; // back-buffer coordinates
};
std::map<HDC, OpenDC>& openDCs()
{
    static std::map<HDC, OpenDC> dcs; // the UI thread's
    return dcs;
}

cairo_surface_t* scratchSurface()
{
    static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
    return s;
}

HDC openDC(cairo_surface_t* target, POINT origin, const RECT& clip)
{
    return k3gdi::OpenSurfaceDC(target, origin.x, origin.y, clip);
}

void closeDC(HDC dc)
{
    if (dc)
        k3gdi::CloseSurfaceDC(dc);
}

void present(Window& w, const RECT& area)
{
    Window* top = topLevelOf(w);
    // Cairo may hold back drawing; the flush completes it before the backend is told that the
    // pixels changed.
    if (top->surface)
        cairo_surface_flush(top->surface);
    if (!emptyRect(area))
        backend().presented(*top, area);
}

} // namespace

void invalidate(Window& w, const RECT* rect, bool erase, bool children)
{
    const RECT client{0, 0, w.width(), w.height()};
    const RECT area = rect ? intersect(*rect, client) : client;
    if (emptyRect(area))
        return;
    // The union is a bounding box, so it can cover pixels nobody invalidated: {0,0,10,10} plus
    // {50,50,60,60} becomes {0,0,60,60}. The old rectangle counts only while invalid is set.
    w.update = w.invalid ? unite(w.update, area) : area;
    w.invalid = true;
    w.erase = w.erase || erase;
    if (!children)
        return;
    const std::vector<HWND> kids = w.children;
    for (HWND k : kids) {
        Window* c = again(k);
        if (!c || !(c->style & WS_VISIBLE))
            continue;
        RECT part = intersect(area, c->rect);
        if (emptyRect(part))
            continue;
        // A child's rect is in this window's client coordinates, the child's update area in its
        // own. Area {10,10,100,100} over a child at {50,40,150,90} overlaps in {50,40,100,90},
        // which the child receives as {0,0,50,50}.
        part = offset(part, -c->rect.left, -c->rect.top);
        invalidate(*c, &part, erase, true);
    }
}

void validate(Window& w)
{
    w.invalid = false;
    w.erase = false;
    w.update = RECT{};
}

void ensureSurface(Window& top)
{
    const int width = std::max(top.width(), 1);
    const int height = std::max(top.height(), 1);
    if (top.surface && cairo_image_surface_get_width(top.surface) == width &&
        cairo_image_surface_get_height(top.surface) == height)
        return;
    cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // After a resize the old pixels are copied to the top left, so content survives until it is
    // repainted. A fresh image surface starts zeroed, which leaves newly exposed parts black.
    if (top.surface) {
        cairo_t* cr = cairo_create(fresh);
        cairo_set_source_surface(cr, top.surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(top.surface);
    }
    top.surface = fresh;
}

void freeSurface(Window& top)
{
    if (top.surface)
        cairo_surface_destroy(top.surface);
    top.surface = nullptr;
}

Window* nextToPaint(ThreadQueue& q, HWND filter)
{
    std::vector<HWND> tops;
    {
        // Only handles are gathered under the lock. firstInvalid locks the same non-recursive
        // mutex through again, so searching in here would deadlock.
        std::lock_guard<std::mutex> g(tables().lock);
        for (HWND h : tables().topLevels) {
            Window* w = findLocked(h);
            if (w && w->thread == q.id)
                tops.push_back(h);
        }
    }
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (Window* w = firstInvalid(*it, filter))
            return w;
    }
    return nullptr;
}

void paintTree(Window& top)
{
    const HWND root = top.handle;
    // Each round paints one window; a handler that keeps invalidating
    // itself cannot hold the caller for ever.
    for (int round = 0; round < 10000; ++round) {
        // The search restarts from the root handle because the last handler may have destroyed,
        // hidden or invalidated windows. A window drops out once its update area is cleared, which
        // BeginPaint does.
        Window* w = firstInvalid(root, nullptr);
        if (!w)
            return;
        MSG m;
        m.hwnd = w->handle;
        m.message = WM_PAINT;
        DispatchMessageA(&m);
    }
}

bool eraseBackground(Window& w, HDC dc)
{
    HBRUSH brush = w.cls->background;
    if (!brush || !dc)
        return false;
    const RECT client{0, 0, w.width(), w.height()};
    const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    // The brush field can hold a small number instead of a handle: 6 selects system colour 5. The
    // brush made for it is deleted here, while a real class brush stays with the class.
    if (value <= 31) { // a system colour index + 1
        HBRUSH solid = CreateSolidBrush(GetSysColor(static_cast<int>(value - 1)));
        FillRect(dc, &client, solid);
        DeleteObject(solid);
    } else {
        FillRect(dc, &client, brush);
    }
    return true;
}

} // namespace k3user::detail

using namespace k3user::detail;

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    if (!window) { // the whole desktop: every top-level window of the thread
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> g(tables().lock);
            tops = tables().topLevels;
        }
        for (HWND h : tops) {
            // A window may have gone since the list was copied, and those of other threads are
            // skipped because only their own thread may touch their fields.
            Window* w = again(h);
            if (w && w->thread == currentThread())
                invalidate(*w, nullptr, erase != FALSE, true);
        }
        return TRUE;
    }
    Window* w = find(window);
    if (!w)
        return FALSE;
    invalidate(*w, rect, erase != FALSE, true);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    // The update area is one rectangle: validating part of it keeps what
    // remains as the rectangle left over when the part covers a whole side.
    if (!rect || !w->invalid) {
        validate(*w);
        return TRUE;
    }
    RECT u = w->update;
    const RECT& v = *rect;
    // A strip across the full width trims the top or bottom: update {0,0,100,50} less {0,0,100,20}
    // leaves {0,20,100,50}. The next branch does the same for full-height strips. A hole or a
    // middle band leaves no single rectangle, so the update area stays whole.
    if (v.left <= u.left && v.right >= u.right) {
        if (v.top <= u.top && v.bottom >= u.bottom)
            u = RECT{};
        else if (v.top <= u.top && v.bottom > u.top)
            u.top = v.bottom;
        else if (v.bottom >= u.bottom && v.top < u.bottom)
            u.bottom = v.top;
    } else if (v.top <= u.top && v.bottom >= u.bottom) {
        if (v.left <= u.left && v.right > u.left)
            u.left = v.right;
        else if (v.right >= u.right && v.left < u.right)
            u.right = v.left;
    }
    if (emptyRect(u))
        validate(*w);
    else
        w->update = u;
    return TRUE;
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    if (rect)
        *rect = w->invalid ? w->update : RECT{};
    if (erase && w->invalid && w->erase) {
        HDC dc = GetDC(window);
        // The erase flag is dropped only when the handler reports that it erased; otherwise
        // BeginPaint will ask again.
        if (send(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0))
            if (Window* again2 = again(window))
                again2->erase = false;
        ReleaseDC(window, dc);
    }
    return w->invalid ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    // WM_PAINT is dispatched directly, without passing through the queue, and only for this
    // window; invalid children keep waiting.
    if (w->invalid && visible(*w)) {
        MSG m;
        m.hwnd = window;
        m.message = WM_PAINT;
        DispatchMessageA(&m);
    }
    return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN /*region*/, UINT flags)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    // Children are included unless RDW_NOCHILDREN is given, and RDW_ALLCHILDREN wins when both are
    // set.
    const bool children = (flags & RDW_ALLCHILDREN) != 0 || !(flags & RDW_NOCHILDREN);
    if (flags & RDW_INVALIDATE)
        invalidate(*w, rect, (flags & RDW_ERASE) != 0, children);
    if (flags & RDW_VALIDATE)
        ValidateRect(window, rect);
    if (flags & RDW_UPDATENOW) {
        if (children)
            paintTree(*w);
        else
            UpdateWindow(window);
    }
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* ps)
{
    Window* w = find(window);
    if (!w || !ps)
        return nullptr;
    Window* top = topLevelOf(*w);
    ensureSurface(*top);
    *ps = PAINTSTRUCT{};
    ps->rcPaint = w->invalid ? w->update : RECT{};
    // Both the rectangle and this flag must be read before validate clears them. Validating before
    // any handler runs means that an invalidation made while painting survives and causes another
    // WM_PAINT.
    const bool erase = w->invalid && w->erase;
    ++w->paints;
    validate(*w);
    const POINT o = offsetInTop(*w);
    // rcPaint stays in client coordinates while the clip is in back-buffer ones: with the window
    // at (20,30), {0,0,50,40} becomes {20,30,70,70} before the ancestors cut it. EndPaint presents
    // this saved clip.
    const RECT clip = intersect(offset(ps->rcPaint, o.x, o.y), visibleInTop(*w));
    w->paintClip = clip;
    ps->hdc = openDC(top->surface, o, clip);
    if (erase) {
        const LRESULT erased = send(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0);
        ps->fErase = erased ? FALSE : TRUE;
    }
    return ps->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* ps)
{
    Window* w = find(window);
    // The DC is closed even if the window was destroyed during painting, or it would leak. It was
    // never entered in openDCs, so ReleaseDC does not know it.
    if (ps)
        closeDC(ps->hdc);
    if (!w)
        return FALSE;
    present(*w, w->paintClip);
    return TRUE;
}

HDC GetDC(HWND window)
{
    if (!window) {
        // Without a window the DC draws on a shared 64 by 64 scratch image; the null window in its
        // record tells ReleaseDC to present nothing.
        HDC dc = openDC(scratchSurface(), POINT{0, 0}, RECT{0, 0, 64, 64});
        if (dc)
            openDCs()[dc] = OpenDC{nullptr, RECT{}};
        return dc;
    }
    Window* w = find(window);
    if (!w)
        return nullptr;
    Window* top = topLevelOf(*w);
    ensureSurface(*top);
    const RECT area = visibleInTop(*w);
    HDC dc = openDC(top->surface, offsetInTop(*w), area);
    if (dc)
        openDCs()[dc] = OpenDC{window, area};
    return dc;
}

int ReleaseDC(HWND /*window*/, HDC dc)
{
    auto it = openDCs().find(dc);
    if (it == openDCs().end())
        return 0;
    // Copied because erasing the entry destroys it, and the window and area are still needed to
    // present what was drawn.
    const OpenDC open = it->second;
    openDCs().erase(it);
    closeDC(dc);
    if (Window* w = open.window ? again(open.window) : nullptr)
        present(*w, open.area);
    return 1;
}

namespace k3user {

BOOL WriteWindowPng(HWND topLevel, const char* path)
{
    Window* w = find(topLevel);
    if (!w || !path) {
        // find has already set the error for a bad handle, so only a missing path is reported
        // here.
        if (w)
            setError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Window* top = topLevelOf(*w);
    // Pending paints run first so that the image shows the current content.
    paintTree(*top);
    if (!(top = again(top->handle)))
        return FALSE;
    // The surface may not exist yet if nothing in the tree has painted.
    ensureSurface(*top);
    cairo_surface_flush(top->surface);
    if (cairo_surface_write_to_png(top->surface, path) != CAIRO_STATUS_SUCCESS) {
        setError(ERROR_CANTWRITE);
        return FALSE;
    }
    return TRUE;
}

} // namespace k3user
