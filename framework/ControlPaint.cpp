// ControlPaint.cpp - drawing the panel's controls with GDI.
#include "ControlPaint.h"

#include "Algorithm.h"
#include "ControlClasses.h"

#include "gdi/WinGdi.h"
#include "user/WinUser.h"

#include <algorithm>
#include <cmath>

namespace {

// The panel's colours where a picture is missing, and for texts without a
// colour of their own.
constexpr COLORREF kValueTextColor = ZRGB(0, 136, 255);
constexpr COLORREF kPlainTextColor = ZRGB(24, 24, 28);
constexpr COLORREF kSelectionFrame = ZRGB(0, 136, 255);
constexpr COLORREF kTrackColor = ZRGB(40, 40, 46);
constexpr COLORREF kKnobColor = ZRGB(200, 200, 205);
// Used for a pressed knob or one at selection level 2 and above.
constexpr COLORREF kKnobActiveColor = ZRGB(255, 255, 255);
constexpr COLORREF kButtonColor = ZRGB(70, 70, 78);
// A toggle in any state but 0, or another button while it is pressed.
constexpr COLORREF kButtonOnColor = ZRGB(0, 110, 200);
constexpr COLORREF kMeterBack = ZRGB(10, 10, 12);
constexpr COLORREF kMeterBar = ZRGB(60, 200, 80);
constexpr COLORREF kGraphBack = ZRGB(30, 30, 34);
constexpr COLORREF kEditBack = ZRGB(255, 255, 255);
constexpr COLORREF kEditText = ZRGB(0, 0, 0);

// Knob sizes of the panel's sliders, for drawing without their pictures.
constexpr SIZE kVerticalKnob{24, 31};
constexpr SIZE kHorizontalKnob{33, 20};

COLORREF high(const RGBColor& c)
{
    // Components that all fit in a byte are 8-bit values written into the
    // 16-bit fields (the graph functions write their colours so); taken as
    // 16-bit they would all be black.
    if (c.red <= 255 && c.green <= 255 && c.blue <= 255)
        return ZRGB(static_cast<uint8_t>(c.red), static_cast<uint8_t>(c.green), static_cast<uint8_t>(c.blue));
    // Keeps the high byte of each component, so 0x8000 becomes 128. One component above 255 is
    // enough to bring the whole colour here, and small values beside it then become 0.
    return ZRGB(static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                static_cast<uint8_t>(c.blue >> 8));
}

RECT rectOf(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    RECT r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

// An empty or inverted rectangle counts as not given, and the callers then fall back to the
// control's own area.
bool isSet(const Rect& r)
{
    return r.right > r.left && r.bottom > r.top;
}

std::vector<POINT> devicePoints(const ZPointF* points, int count)
{
    // The count becomes a vector size, so it must not be negative; both callers have already
    // turned away counts below 2.
    std::vector<POINT> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Rounds to the nearest pixel, halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        out[i].x = static_cast<int32_t>(std::lround(points[i].x));
        out[i].y = static_cast<int32_t>(std::lround(points[i].y));
    }
    return out;
}

} // namespace

// ---- the graph's canvas --------------------------------------------------------------

void CGdiCanvas::Polygon(const ZPointF* points, int count, const sZPen& pen, const sZBrush& brush)
{
    if (!m_Dc || !points || count < 2)
        return;
    std::vector<POINT> p = devicePoints(points, count);
    // A width of 0 or less is drawn as one pixel.
    HPEN hpen = CreatePen(PS_SOLID, std::max<int>(1, pen.width), high(pen.foreColor));
    HBRUSH hbrush = CreateSolidBrush(high(brush.foreColor));
    HGDIOBJ oldPen = SelectObject(m_Dc, hpen);
    HGDIOBJ oldBrush = SelectObject(m_Dc, hbrush);
    ::Polygon(m_Dc, p.data(), count);
    // GDI objects must not be deleted while selected into a dc, so the old brush and pen go back
    // first.
    SelectObject(m_Dc, oldBrush);
    SelectObject(m_Dc, oldPen);
    DeleteObject(hbrush);
    DeleteObject(hpen);
}

// An open line: it uses only the pen, and the ends are not joined as Polygon joins them.
void CGdiCanvas::Polyline(const ZPointF* points, int count, const sZPen& pen)
{
    if (!m_Dc || !points || count < 2)
        return;
    std::vector<POINT> p = devicePoints(points, count);
    HPEN hpen = CreatePen(PS_SOLID, std::max<int>(1, pen.width), high(pen.foreColor));
    HGDIOBJ oldPen = SelectObject(m_Dc, hpen);
    ::Polyline(m_Dc, p.data(), count);
    SelectObject(m_Dc, oldPen);
    DeleteObject(hpen);
}

// ---- images ----------------------------------------------------------------------------

CPanelPainter::~CPanelPainter()
{
    // Ids whose picture failed to load are kept as null, hence the test. The base picture is one
    // of these entries and needs no deletion of its own.
    for (auto& [id, b] : m_Bitmaps)
        if (b)
            DeleteObject(b);
    if (m_Font)
        DeleteObject(m_Font);
}

void CPanelPainter::Init(cALGORITHM* alg)
{
    m_pAlg = alg;
    m_Module = alg ? alg->GetModule() : nullptr;
    // Made once, however often Init is called. The negative height asks for characters 9 units
    // high, not for a line cell of that height.
    if (!m_Font)
        m_Font = CreateFontA(-9, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH, "Tahoma");
}

// The map owns every bitmap handed out, so callers must not delete one. Ids of 0 and below mean no
// picture, which lets iconOf answer 0 for none.
HBITMAP CPanelPainter::bitmapById(long id)
{
    if (id <= 0)
        return nullptr;
    auto it = m_Bitmaps.find(id);
    if (it != m_Bitmaps.end())
        return it->second;
    HBITMAP b = LoadBitmapA(static_cast<HINSTANCE>(m_Module), MAKEINTRESOURCEA(id));
    // A failed load is stored as well, so a missing picture is not searched for again at each
    // paint.
    m_Bitmaps[id] = b;
    return b;
}

HBITMAP CPanelPainter::bitmap(const CZRBitmap& image)
{
    return image.IsSet() ? bitmapById(image.GetResID()) : nullptr;
}

// Gives 0 by 0 for a null handle, and blitPart draws nothing for that size.
SIZE CPanelPainter::bitmapSize(HBITMAP b) const
{
    SIZE s{};
    BITMAP info{};
    if (b && GetObjectA(b, sizeof info, &info)) {
        s.cx = info.bmWidth;
        s.cy = info.bmHeight;
    }
    return s;
}

bool CPanelPainter::SetBasePicture(long id)
{
    // An id that cannot be loaded clears the former base picture as well; painting then uses plain
    // fills.
    m_Base = bitmapById(id);
    return m_Base != nullptr;
}

SIZE CPanelPainter::BasePictureSize() const
{
    return bitmapSize(m_Base);
}

bool CPanelPainter::blit(HDC dc, HBITMAP b, int x, int y)
{
    // The false answer is what the paint functions rely on to fall back to plain shapes. True
    // means there was a picture, not that the copy succeeded.
    if (!b)
        return false;
    SIZE s = bitmapSize(b);
    blitPart(dc, b, x, y, s.cx, s.cy, 0, 0);
    return true;
}

void CPanelPainter::blitPart(HDC dc, HBITMAP b, int x, int y, int w, int h, int srcX, int srcY)
{
    if (!b || w <= 0 || h <= 0)
        return;
    // BitBlt copies between dcs, so the bitmap is selected into a temporary one. It must be
    // released again before the end, as a bitmap can be in only one dc at a time.
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, b);
    BitBlt(dc, x, y, w, h, mem, srcX, srcY, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

void CPanelPainter::fill(HDC dc, const RECT& r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void CPanelPainter::frame(HDC dc, const RECT& r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    // FrameRect draws a border one unit wide and leaves the inside alone, so what is already
    // painted there stays visible.
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
}

void CPanelPainter::text(HDC dc, const std::string& s, const RECT& r, COLORREF color)
{
    if (s.empty())
        return;
    HGDIOBJ oldFont = m_Font ? SelectObject(dc, m_Font) : nullptr;
    // Keeps the picture behind the letters visible. This mode and the text colour stay set on the
    // dc afterwards; only the font is put back.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    // DrawTextA takes a rectangle it may write to, so it gets a copy. DT_VCENTER works only
    // together with DT_SINGLELINE.
    RECT box = r;
    DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (oldFont)
        SelectObject(dc, oldFont);
}

const CZRBitmap* CPanelPainter::selectionImage(const cCONTROLLER& c) const
{
    const long level = c.GetSelection();
    // The images to try, best first; unused places hold the idle image, so that is always the last
    // resort. A pressed control with no active image shows its selected one, then its idle one.
    // Null means none of them is set.
    EControlImage order[4] = {eImageIdle, eImageIdle, eImageIdle, eImageIdle};
    // A press counts as active even at level 0. The automated image is reached only when the
    // control is neither pressed nor selected.
    if (m_Pressed == &c || level >= 2)
        order[0] = eImageActive, order[1] = eImageSelected, order[2] = eImageIdle;
    else if (level == 1)
        order[0] = eImageSelected, order[1] = eImageIdle;
    else if (c.IsAutomated())
        order[0] = eImageAutomated, order[1] = eImageIdle;
    for (EControlImage which : order)
        if (c.GetImage(which).IsSet())
            return &c.GetImage(which);
    return nullptr;
}

void CPanelPainter::copyBackground(const cCONTROLLER& c, HDC dc)
{
    const RECT& w = c.GetWindowRect();
    // The dc starts at the control's own corner while the base picture covers the panel, so the
    // window position becomes the source offset: a control at 100, 40 copies from 100, 40 of the
    // picture.
    if (m_Base)
        blitPart(dc, m_Base, 0, 0, w.right - w.left, w.bottom - w.top, w.left, w.top);
    else
        fill(dc, rectOf(0, 0, w.right - w.left, w.bottom - w.top), kTrackColor);
}

int CPanelPainter::iconOf(const cCONTROLLER& c) const
{
    if (!m_pAlg)
        return 0;
    // The first parameter that both asks for the algorithm's picture and has an icon decides;
    // later ones are not looked at.
    for (const CParamData& d : c.GetParamDataVec()) {
        if (!d.algBitmap)
            continue;
        const sCONTROL_PARAM* p = m_pAlg->GetParam(d.param);
        if (p && p->icon)
            return p->icon->resourceId;
    }
    return 0;
}

RECT CPanelPainter::ValueTextRect(const cCONTROLLER& c)
{
    const std::vector<CParamData>& params = c.GetParamDataVec();
    // Only the first parameter is asked. Its rectangle is in panel coordinates like the window
    // rectangle used otherwise, so PaintBase can draw into either directly.
    if (!params.empty() && params.front().valueText.hasRect) {
        const Rect& t = params.front().valueText.rect;
        return rectOf(t.left, t.top, t.right, t.bottom);
    }
    return c.GetWindowRect();
}

// ---- what a control looks like ------------------------------------------------------------

CPanelPainter::sLook CPanelPainter::lookOf(const cCONTROLLER& c) const
{
    // Collects what the painting of a control depends on. Anything a paint function reads that can
    // change while the control lives belongs here too, or Changed will answer false and the old
    // picture stays on screen.
    sLook look;
    look.state = c.GetState();
    look.valueText = c.GetValueText();
    look.text = c.GetText();
    // A toggle paints this text and not GetText(), so it is added to the compared text.
    if (const auto* t = dynamic_cast<const CToggle*>(&c))
        look.text += t->GetToggleText();
    look.selection = c.GetSelection();
    look.automated = c.IsAutomated();
    look.pressed = m_Pressed == &c;
    look.disabled = c.GetDisableMode();
    look.icon = iconOf(c);
    // The graph is drawn from bytes, not from the state, so they are compared too. The parameters
    // and setup are those paintGraph uses, so switching the setup counts as a change when the
    // bytes differ.
    if (m_pAlg && dynamic_cast<const COSGraph*>(&c)) {
        for (const CParamData& d : c.GetParamDataVec()) {
            const sCONTROL_PARAM* p = m_pAlg->GetParam(d.param);
            if (p && p->graphFunction) {
                const std::vector<uint8_t>& g = p->graph[m_pAlg->GetActiveSetup()];
                look.graph.insert(look.graph.end(), g.begin(), g.end());
            }
        }
    }
    return look;
}

// Asking also records the new look, so a second call with nothing altered answers false. The
// caller has to repaint on true. A control not seen before counts as changed.
bool CPanelPainter::Changed(const cCONTROLLER& c)
{
    sLook now = lookOf(c);
    auto it = m_Looks.find(&c);
    if (it != m_Looks.end() && it->second == now)
        return false;
    m_Looks[&c] = std::move(now);
    return true;
}

void CPanelPainter::Forget(const cCONTROLLER& c)
{
    // Looks are kept by address. An entry left behind by a destroyed control could match a new one
    // at the same address and suppress its first paint.
    m_Looks.erase(&c);
    if (m_Pressed == &c)
        m_Pressed = nullptr;
}

// ---- painting ---------------------------------------------------------------------------------

void CPanelPainter::PaintControl(const cCONTROLLER& c, HDC dc)
{
    // Painting is done in the control's own coordinates, from 0, 0, whereas the window rectangle
    // is in the panel's.
    const RECT& w = c.GetWindowRect();
    RECT local = rectOf(0, 0, w.right - w.left, w.bottom - w.top);
    // The type is tested here once, and the paint functions then cast without checking. A popup is
    // a CToggle and is painted as one; kinds with no branch of their own are painted as buttons.
    if (dynamic_cast<const CSlider*>(&c))
        paintSlider(c, dc, local);
    else if (dynamic_cast<const CVuMeter*>(&c))
        paintMeter(c, dc, local);
    else if (dynamic_cast<const COSGraph*>(&c))
        paintGraph(c, dc, local);
    else if (dynamic_cast<const CToggle*>(&c))
        paintToggle(c, dc, local);
    else
        paintButton(c, dc, local);
}

void CPanelPainter::paintSlider(const cCONTROLLER& c, HDC dc, const RECT& local)
{
    const auto& s = static_cast<const CSlider&>(c);
    const RECT& w = c.GetWindowRect();
    const bool vertical = c.GetDirection() != eDirectionHorizontal;
    // With the flag set the control's own background picture is not even tried. Either way the old
    // knob is painted over before the new one is drawn.
    if (c.GetControlFlag(eControlFlagSliderCopyFromBackground) || !blit(dc, bitmap(c.GetImage(eImageBackGround)), 0, 0))
        copyBackground(c, dc);

    const CZRBitmap* image = selectionImage(c);
    HBITMAP knob = image ? bitmap(*image) : nullptr;
    // The knob's size is needed before its position, so without a picture the panel's usual size
    // stands in.
    SIZE k = knob ? bitmapSize(knob) : (vertical ? kVerticalKnob : kHorizontalKnob);
    const Rect& track = c.GetGeneralRect1();
    // At least 1, since the position below divides by it; the offset is then held within 0 to
    // length.
    const long length = std::max(1L, s.GetTrackLength());
    const long offset = std::clamp(s.GetKnobOffset(), 0L, length);
    int x = 0, y = 0;
    if (vertical) {
        // How far the knob's top edge can travel. In a control 231 high with a knob of 31, room is
        // 200; offset 25 on a track of 100 then gives y = 200 - 50 = 150. Offset 0 puts the knob
        // at the bottom, as y grows downwards.
        const int room = std::max(0, static_cast<int>(local.bottom - k.cy));
        y = room - static_cast<int>(offset * room / length);
        // The track is in panel coordinates and is shifted to the control's. Without a track the
        // knob is centred across the control.
        x = isSet(track) ? track.left - w.left : (local.right - k.cx) / 2;
    } else {
        const int room = std::max(0, static_cast<int>(local.right - k.cx));
        // No reversal here: offset 0 is the left end, and x grows with the offset.
        x = static_cast<int>(offset * room / length);
        y = isSet(track) ? track.top - w.top : (local.bottom - k.cy) / 2;
    }
    if (!blit(dc, knob, x, y)) {
        bool active = m_Pressed == &c || c.GetSelection() >= 2;
        fill(dc, rectOf(x, y, x + k.cx, y + k.cy), active ? kKnobActiveColor : kKnobColor);
        // The plain knob has no selected picture, so a frame shows the selection.
        if (c.GetSelection() > 0)
            frame(dc, rectOf(x, y, x + k.cx, y + k.cy), kSelectionFrame);
    }
}

void CPanelPainter::paintToggle(const cCONTROLLER& c, HDC dc, const RECT& local)
{
    const auto& t = static_cast<const CToggle&>(c);
    bool drawn = false;
    // Tried in order: the algorithm's picture, the control's image for its selection, then a flat
    // button coloured by the state.
    if (t.ShowsAlgBitmap())
        drawn = blit(dc, bitmapById(iconOf(c)), 0, 0);
    if (!drawn) {
        const CZRBitmap* image = selectionImage(c);
        drawn = image && blit(dc, bitmap(*image), 0, 0);
    }
    if (!drawn) {
        copyBackground(c, dc);
        bool on = c.GetState() != 0;
        RECT inner = rectOf(1, 1, local.right - 1, local.bottom - 1);
        fill(dc, inner, on ? kButtonOnColor : kButtonColor);
    }
    // The algorithm's picture is the same at every selection level, so the frame is what marks the
    // control as selected.
    if (t.ShowsAlgBitmap() && c.GetSelection() > 0)
        frame(dc, local, kSelectionFrame);
    if (t.ShowsValueText())
        text(dc, t.GetToggleText(), local, c.HasTextColor() ? c.GetTextColor() : kPlainTextColor);
}

void CPanelPainter::paintButton(const cCONTROLLER& c, HDC dc, const RECT& local)
{
    const auto* b = dynamic_cast<const CButton*>(&c);
    HBITMAP image = nullptr;
    // A tool button skips the selection order: it shows its idle image, or the selected one while
    // pressed if there is one.
    if (b && b->IsToolButton()) {
        const CZRBitmap& pressed = c.GetImage(eImageSelected);
        image = bitmap(m_Pressed == &c && pressed.IsSet() ? pressed : c.GetImage(eImageIdle));
    } else if (const CZRBitmap* sel = selectionImage(c)) {
        image = bitmap(*sel);
    }
    if (!blit(dc, image, 0, 0)) {
        copyBackground(c, dc);
        fill(dc, rectOf(1, 1, local.right - 1, local.bottom - 1), m_Pressed == &c ? kButtonOnColor : kButtonColor);
        if (c.GetSelection() > 0)
            frame(dc, local, kSelectionFrame);
    }
    // Drawn last, over picture or plain fill alike.
    text(dc, c.GetText(), local, c.HasTextColor() ? c.GetTextColor() : kPlainTextColor);
}

void CPanelPainter::paintMeter(const cCONTROLLER& c, HDC dc, const RECT& local)
{
    const auto& m = static_cast<const CVuMeter&>(c);
    if (!blit(dc, bitmap(c.GetImage(eImageBackGround)), 0, 0))
        fill(dc, local, kMeterBack);
    // Capped at the control's height so that the bar's top cannot rise above 0.
    const int bar = static_cast<int>(std::min<long>(m.GetBarHeight(), local.bottom));
    if (bar <= 0)
        return;
    const int top = local.bottom - bar;
    if (HBITMAP fore = bitmap(c.GetImage(eImageForeGround))) {
        // With a picture of 100 rows and a bar of 30, copying starts at source row 70. A picture
        // shorter than the bar starts at row 0.
        SIZE s = bitmapSize(fore);
        // The lit part of the bar: the picture's rows level with it, counted
        // from the bottom.
        blitPart(dc, fore, 0, top, local.right, bar, 0, std::max<int>(0, s.cy - bar));
    } else {
        fill(dc, rectOf(0, top, local.right, local.bottom), kMeterBar);
    }
}

void CPanelPainter::paintGraph(const cCONTROLLER& c, HDC dc, const RECT& local)
{
    if (!blit(dc, bitmap(c.GetImage(eImageBackGround)), 0, 0))
        fill(dc, local, kGraphBack);
    if (!m_pAlg)
        return;
    const RECT& w = c.GetWindowRect();
    Rect inner;
    const Rect& g = c.GetGeneralRect1();
    if (isSet(g)) {
        // The general rectangle is in panel coordinates; the dc starts at the control's corner, so
        // the window position is taken off.
        inner.left = static_cast<int16_t>(g.left - w.left);
        inner.top = static_cast<int16_t>(g.top - w.top);
        inner.right = static_cast<int16_t>(g.right - w.left);
        inner.bottom = static_cast<int16_t>(g.bottom - w.top);
    } else {
        inner.right = static_cast<int16_t>(local.right);
        inner.bottom = static_cast<int16_t>(local.bottom);
    }
    // The picture stays inside the inner area, however long its vectors.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
    CGdiCanvas canvas(dc);
    for (const CParamData& d : c.GetParamDataVec()) {
        // Parameters without a graph function add nothing; the others draw over one another in
        // list order.
        sCONTROL_PARAM* p = m_pAlg->GetParam(d.param);
        if (!p || !p->graphFunction)
            continue;
        EPluginSetup setup = m_pAlg->GetActiveSetup();
        std::vector<uint8_t> data = p->graph[setup]; // the function may not keep it
        // With no bytes for this setup the function is not called. Its third argument is true
        // while the control is enabled.
        if (!data.empty())
            p->graphFunction(static_cast<uint32_t>(data.size()), data.data(), !c.GetDisableMode(), inner,
                             ZCanvasToDC(&canvas));
    }
    // Takes the clipping off again, so later drawing on this dc is not confined to the inner area.
    // SaveDC answers 0 on failure, and then there is nothing to restore.
    if (saved)
        RestoreDC(dc, saved);
}

void CPanelPainter::PaintBase(HDC dc, const std::vector<cCONTROLLER*>& controls)
{
    // The base picture goes first because the value texts are drawn over it; without one, nothing
    // is drawn here.
    blit(dc, m_Base, 0, 0);
    for (const cCONTROLLER* c : controls) {
        const std::vector<CParamData>& params = c->GetParamDataVec();
        // Only a value text with a rectangle of its own lies on the panel; the other controls are
        // left to PaintControl.
        if (params.empty() || !params.front().valueText.hasRect)
            continue;
        const sValueTextWin& tw = params.front().valueText;
        RECT r = ValueTextRect(*c);
        // The plain back is filled only when there is neither a value image nor a base picture.
        // With a base picture the text goes straight onto it.
        if (!blit(dc, bitmap(c->GetImage(eImageValue)), r.left, r.top) && !m_Base)
            fill(dc, r, kMeterBack);
        text(dc, c->GetValueText(), r, tw.hasColor ? tw.color : kValueTextColor);
    }
}

void CPanelPainter::PaintEdit(HDC dc, HWND window)
{
    RECT r{};
    // Client coordinates start at 0, 0, so the rectangle fits the window's dc as it is.
    GetClientRect(window, &r);
    // The fill comes first, as it would cover the frame and the text.
    fill(dc, r, kEditBack);
    frame(dc, r, kSelectionFrame);
    text(dc, m_EditText, r, kEditText);
}
