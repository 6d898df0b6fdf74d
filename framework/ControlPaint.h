// ControlPaint.h - how the panel's controls look: each control class drawn
// from its images and selection state into its window, the base picture
// with the value texts laid over it, the typed-entry field, and the record of
// what each control showed when it was last drawn, so that a refresh repaints
// only controls whose picture changed.
//
// Images are the module's bitmaps by resource id, loaded once per panel.
// A missing image is drawn as a plain shape in its place, so the panel stays
// usable (and testable) without its pictures.
//
// Threads: ui thread.
#ifndef K3_FRAMEWORK_CONTROL_PAINT_H
#define K3_FRAMEWORK_CONTROL_PAINT_H

#include "ControlTypes.h"
#include "ZerlaHelpers.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class cALGORITHM;
class cCONTROLLER;
class CZRBitmap;

// A canvas for the graph functions (ZUDrawPolygon, ZUDrawPolyline) that
// draws with GDI into `dc`. Colours of 16-bit components are taken by their
// high bytes, except that a colour whose components all lie within 0..255 is
// read as 8-bit components (the form the plug-in's graph function uses).
class CGdiCanvas : public IZCanvas {
public:
    explicit CGdiCanvas(HDC dc) : m_Dc(dc) {}
    void Polygon(const ZPointF* points, int count, const sZPen& pen, const sZBrush& brush) override;
    void Polyline(const ZPointF* points, int count, const sZPen& pen) override;

private:
    HDC m_Dc;
};

class CPanelPainter {
public:
    CPanelPainter() = default;
    ~CPanelPainter();
    CPanelPainter(const CPanelPainter&) = delete;
    CPanelPainter& operator=(const CPanelPainter&) = delete;

    // The algorithm whose module holds the images and whose parameters the
    // controls show.
    void Init(cALGORITHM* alg);
    // The base picture (bitmap `id`); false when the module has no such bitmap.
    bool SetBasePicture(long id);
    SIZE BasePictureSize() const;

    // Draws `c` into its window's dc (origin at the control's top-left).
    void PaintControl(const cCONTROLLER& c, HDC dc);
    // Draws the base picture and, over it, every value text that the
    // controls show at their own position (panel coordinates).
    void PaintBase(HDC dc, const std::vector<cCONTROLLER*>& controls);
    // Draws the typed-entry field.
    void PaintEdit(HDC dc, HWND window);

    // Whether `c` would now look different from when this was last asked;
    // remembers the new look.
    bool Changed(const cCONTROLLER& c);
    void Forget(const cCONTROLLER& c);
    // The control under a press (drawn with its active image), or null.
    void SetPressed(const cCONTROLLER* c) { m_Pressed = c; }
    void SetEditText(const std::string& text) { m_EditText = text; }

    // Where a control's value text lies (panel coordinates): its TextWin
    // position, or the control's own rectangle.
    static RECT ValueTextRect(const cCONTROLLER& c);

private:
    struct sLook {
        long state = 0;
        std::string valueText;
        std::string text;
        long selection = 0;
        bool automated = false;
        bool pressed = false;
        bool disabled = false;
        int icon = 0;
        std::vector<uint8_t> graph;
        bool operator==(const sLook&) const = default;
    };
    sLook lookOf(const cCONTROLLER& c) const;

    HBITMAP bitmap(const CZRBitmap& image);
    HBITMAP bitmapById(long id);
    SIZE bitmapSize(HBITMAP b) const;
    // Draws `b` with its top-left at (x, y); false (nothing drawn) without one.
    bool blit(HDC dc, HBITMAP b, int x, int y);
    void blitPart(HDC dc, HBITMAP b, int x, int y, int w, int h, int srcX, int srcY);
    void fill(HDC dc, const RECT& r, COLORREF color);
    void frame(HDC dc, const RECT& r, COLORREF color);
    void text(HDC dc, const std::string& s, const RECT& r, COLORREF color);
    // The selection image for the control's state, falling back along
    // Active -> Selected -> Automated -> Idle.
    const CZRBitmap* selectionImage(const cCONTROLLER& c) const;
    // The part of the base picture under the control.
    void copyBackground(const cCONTROLLER& c, HDC dc);
    int iconOf(const cCONTROLLER& c) const;

    void paintSlider(const cCONTROLLER& c, HDC dc, const RECT& local);
    void paintToggle(const cCONTROLLER& c, HDC dc, const RECT& local);
    void paintButton(const cCONTROLLER& c, HDC dc, const RECT& local);
    void paintMeter(const cCONTROLLER& c, HDC dc, const RECT& local);
    void paintGraph(const cCONTROLLER& c, HDC dc, const RECT& local);

    cALGORITHM* m_pAlg = nullptr;
    HMODULE m_Module = nullptr;
    HFONT m_Font = nullptr;
    HBITMAP m_Base = nullptr;
    std::map<long, HBITMAP> m_Bitmaps; // null entries: not in the module
    std::map<const cCONTROLLER*, sLook> m_Looks;
    const cCONTROLLER* m_Pressed = nullptr;
    std::string m_EditText;
};

#endif // K3_FRAMEWORK_CONTROL_PAINT_H
