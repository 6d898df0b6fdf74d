// ControlClasses.cpp - what each control class adds to cCONTROLLER.
#include "ControlClasses.h"

#include "Algorithm.h"

#include "gdi/WinGdi.h"

#include <algorithm>

// The match is exact, case included: "Undo2" cannot be taken for "Undo", and "undo" gives
// eToolOther. eToolNone never comes from here; it is the value a button holds before its kind is
// set.
EToolKind ToolKindFromType(const std::string& type)
{
    struct Entry {
        const char* type;
        EToolKind kind;
    };
    static constexpr Entry kKinds[] = {
        {"Undo", eToolUndo}, {"Switch", eToolSwitch}, {"Copy", eToolCopy},   {"Load", eToolLoad},
        {"Save", eToolSave}, {"Help", eToolHelp},     {"About", eToolAbout}, {"Undo2", eToolUndo2},
    };
    for (const Entry& e : kKinds)
        if (type == e.type)
            return e.kind;
    return eToolOther;
}

// ---- CButton ------------------------------------------------------------------

bool CButton::ShowCaption(size_t index)
{
    // With no captions, size() - 1 below would wrap round to a huge index, so the empty list has
    // to leave first.
    if (m_Captions.empty())
        return false;
    // With two captions, index 1 and index 5 both show the second.
    m_Text = m_Captions[std::min(index, m_Captions.size() - 1)];
    m_RedrawPending = true;
    return true;
}

void CButton::UpdateDisplay(long state)
{
    cCONTROLLER::UpdateDisplay(state);
    // Copied after the base class has run, so the text is whatever value text that call leaves.
    // Tool buttons keep their caption, and a button with no lead parameter keeps the text it has.
    if (!m_IsToolButton && GetLeadParam() >= 0)
        m_Text = m_ValueText;
}

bool CButton::CanDoSelectionSelf(long level) const
{
    // Level 0 means deselected. A tool button accepts that level alone, so it can still be cleared
    // but never raised.
    if (m_IsToolButton)
        return level == 0;
    return cCONTROLLER::CanDoSelectionSelf(level);
}

// ---- CToolReset ------------------------------------------------------------------

BUFFER_HEADER* CToolReset::MouseUpSelf(POINT p, const CKeyBoardModifiers& m)
{
    // Read before the base class handles the release, since that handling may end the drag and
    // clear the flag.
    bool pressed = m_Drag.active;
    BUFFER_HEADER* out = CButton::MouseUpSelf(p, m);
    // Letting go outside the control, or without a press that began on it, resets nothing; the
    // base class's buffers are still handed back.
    if (!pressed || !m_pAlgorithm || !IsPointInside(p))
        return out;
    // Each reset is chained behind what is already in `out`, so the caller gets one list with the
    // base result and the resets. Parameters the algorithm does not return are skipped.
    for (const CParamData& d : m_Params)
        if (const sCONTROL_PARAM* param = m_pAlgorithm->GetParam(d.param))
            out = chainBuffers(out, userSetState(d, param->defaultState));
    return out;
}

// ---- CDigitDisplay -------------------------------------------------------------------

void CDigitDisplay::UpdateDisplay(long state)
{
    CButton::UpdateDisplay(state);
    // Set even when CButton leaves m_Text alone, as it does for a tool button.
    m_DisplayText = m_ValueText;
}

// ---- CMultiFieldButton ----------------------------------------------------------------

void CMultiFieldButton::SetNumFields(long count)
{
    // A negative count is taken as 0, which empties the selection. With fields 0 and 3 selected, a
    // new count of 2 leaves only field 0.
    m_NumFields = count < 0 ? 0 : count;
    std::erase_if(m_SelectedFields, [&](long f) { return f >= m_NumFields; });
}

bool CMultiFieldButton::SelectField(long index)
{
    if (index < 0 || index >= m_NumFields)
        return false;
    // The list holds no duplicates, because AreAllFieldsSelected only compares its size with the
    // field count. Selecting a field twice still answers true.
    if (std::find(m_SelectedFields.begin(), m_SelectedFields.end(), index) == m_SelectedFields.end())
        m_SelectedFields.push_back(index);
    return true;
}

void CMultiFieldButton::SetSelectionSelf(long level)
{
    cCONTROLLER::SetSelectionSelf(level);
    if (level == 0)
        m_SelectedFields.clear();
}

bool CMultiFieldButton::ReadFromXMLSelf(const CXMLElement& entry, cALGORITHM*)
{
    std::string text;
    if (!entry.GetChildText("FieldCount", text))
        return true;
    long count = 0;
    // A missing FieldCount keeps the present count, but an unreadable or negative one fails the
    // read here, before SetNumFields could turn it into 0.
    if (!ParseXMLLong(text, count) || count < 0)
        return false;
    SetNumFields(count);
    return true;
}

// ---- CToggle ------------------------------------------------------------------------------

void CToggle::UpdateDisplay(long state)
{
    cCONTROLLER::UpdateDisplay(state);
    if (m_ShowsValueText)
        m_ToggleText = m_ValueText;
}

bool CToggle::ReadFromXMLSelf(const CXMLElement&, cALGORITHM*)
{
    // Cleared first so that a toggle without parameters shows neither. Otherwise the first
    // parameter alone decides.
    m_ShowsValueText = false;
    m_ShowsAlgBitmap = false;
    if (!m_Params.empty()) {
        m_ShowsValueText = m_Params.front().valueText.present;
        m_ShowsAlgBitmap = m_Params.front().algBitmap;
    }
    return true;
}

BUFFER_HEADER* CToggle::MouseDownSelf(POINT p, const CKeyBoardModifiers& m)
{
    m_Mouse.x = p.x;
    m_Mouse.y = p.y;
    m_Mouse.mouseDown = true;
    // Counts presses over the life of the control; a release does not reset it.
    ++m_Mouse.clicks;
    return cCONTROLLER::MouseDownSelf(p, m);
}

BUFFER_HEADER* CToggle::MouseUpSelf(POINT p, const CKeyBoardModifiers& m)
{
    m_Mouse.mouseDown = false;
    return cCONTROLLER::MouseUpSelf(p, m);
}

bool CToggle::PostMessageA(UINT, WPARAM, LPARAM)
{
    return false;
}

// ---- CPopup ----------------------------------------------------------------------------------

std::string CPopup::GetText(long index) const
{
    if (m_Items.empty())
        return {};
    // The sign is tested before the cast: as a size_t, -1 would be huge and pick the last item
    // instead of the first.
    size_t i = index < 0 ? 0 : std::min(static_cast<size_t>(index), m_Items.size() - 1);
    return m_Items[i].text;
}

CZRBitmap CPopup::GetBitmap(long index) const
{
    if (m_Items.empty())
        return {};
    // The same clamping as GetText, so one index gives the text and image of the same item.
    size_t i = index < 0 ? 0 : std::min(static_cast<size_t>(index), m_Items.size() - 1);
    return m_Items[i].image;
}

BUFFER_HEADER* CPopup::ChooseItem(long index)
{
    // An index outside the list is refused here, not clamped as in GetText: nothing is chosen and
    // no buffers result.
    if (m_Params.empty() || index < 0 || static_cast<size_t>(index) >= m_Items.size())
        return nullptr;
    m_ChosenItem = index;
    // The item index is used as the state itself, so items must be listed in state order.
    return userSetState(m_Params.front(), index);
}

bool CPopup::ReadFromXMLSelf(const CXMLElement& entry, cALGORITHM* algorithm)
{
    bool ok = CToggle::ReadFromXMLSelf(entry, algorithm);
    // Items added beforehand win over the parameter's own states, and a second read does not list
    // them twice.
    if (!m_Items.empty() || !algorithm)
        return ok;
    if (const sCONTROL_PARAM* p = algorithm->GetParam(GetLeadParam())) {
        // States are added from 0 upwards, so item s stands for state s, as ChooseItem expects.
        if (p->type == eParamTypeToggle) {
            for (int32_t s = 0; s < p->NumStates(); ++s) {
                std::string text;
                p->TranslateValueString(s, text);
                AddItem(text);
            }
        }
    }
    return ok;
}

// ---- CSlider ------------------------------------------------------------------------------------

void CSlider::SetState(long state)
{
    cCONTROLLER::SetState(state);
    long states = m_pAlgorithm ? paramNumStates(GetLeadParam()) : 0;
    // A single state would make the divisor below zero, and without a track there is nowhere to
    // move, so the knob rests at 0.
    if (states < 2 || m_TrackLength <= 0) {
        m_KnobOffset = 0;
        return;
    }
    long s = std::clamp(state, 0L, states - 1);
    // State 25 of 101 on a 200 pixel track gives 25 * 200 / 100 = 50. The product is taken in 64
    // bits because long has 32 on Windows.
    m_KnobOffset = static_cast<long>(static_cast<long long>(s) * m_TrackLength / (states - 1));
}

bool CSlider::FinishCreateSelf()
{
    const Rect& t = m_GeneralRect1;
    m_TrackLength = m_Direction == eDirectionHorizontal ? t.right - t.left : t.bottom - t.top;
    // Makes a drag over the whole track cover the whole range. An empty track leaves the drag
    // range as it was.
    if (m_TrackLength > 0)
        m_DragRangePixels = m_TrackLength;
    // The offset depends on the track length, known only from here on, so the current state is
    // applied again to place the knob.
    SetState(m_State);
    return cCONTROLLER::FinishCreateSelf();
}

void CSlider::DrawKnob(HDC, long, long) {}

void CSlider::DisplayText(HDC, RECT) {}

// ---- COSGraph ------------------------------------------------------------------------------------

BUFFER_HEADER* COSGraph::MouseDownSelf(POINT p, const CKeyBoardModifiers& m)
{
    const Rect& inner = m_GeneralRect1;
    // The right and bottom edges are outside, as usual for Windows rectangles. A press in the
    // border never reaches the base class, so no drag begins.
    if (p.x < inner.left || p.x >= inner.right || p.y < inner.top || p.y >= inner.bottom)
        return nullptr;
    return cCONTROLLER::MouseDownSelf(p, m);
}

bool COSGraph::CreateGUISelf(HWND parent)
{
    bool made = cCONTROLLER::CreateGUISelf(parent);
    // A region already given through SetRgn is kept, and then nothing is made that would need
    // deleting.
    if (made && GetWindow() && !m_Rgn) {
        const Rect& g = m_GeneralRect1;
        m_MadeRgn = CreateRectRgn(g.left, g.top, g.right, g.bottom);
        m_Rgn = m_MadeRgn;
    }
    return made;
}

void COSGraph::DestroyGUISelf()
{
    cCONTROLLER::DestroyGUISelf();
    if (m_MadeRgn) {
        // m_Rgn is cleared only if it still names the region made here; one set later through
        // SetRgn stays in place.
        if (m_Rgn == m_MadeRgn)
            m_Rgn = nullptr;
        DeleteObject(m_MadeRgn);
        m_MadeRgn = nullptr;
    }
}

BUFFER_HEADER* COSGraph::MouseDoubleClickSelf(POINT, const CKeyBoardModifiers&)
{
    return nullptr;
}

long COSGraph::DeleteSelectedVertices()
{
    return 0;
}

// ---- CVuMeter ---------------------------------------------------------------------------------------

long CVuMeter::GetBarHeight() const
{
    long height = m_ControlRect.bottom - m_ControlRect.top;
    long s = std::clamp(m_State, 0L, 1000L);
    // State 500 on a meter 80 pixels high gives 40.
    return height > 0 ? s * height / 1000 : 0;
}

// ---- CRadioButton -------------------------------------------------------------------------------------

BUFFER_HEADER* CRadioButton::MouseDownSelf(POINT p, const CKeyBoardModifiers& m)
{
    long value = GetCursorRadioValue(p);
    // Without a cell under the point, without parameters or while disabled, the press gets the
    // base class's ordinary handling.
    if (value < 0 || m_Params.empty() || m_DisableMode)
        return cCONTROLLER::MouseDownSelf(p, m);
    UpdateRadioValue(value);
    return userSetState(m_Params.front(), value);
}

void CRadioButton::UpdateRadioValue(long value)
{
    m_RadioValue = value;
    m_RedrawPending = true;
}

long CRadioButton::GetCursorRadioValue(POINT p) const
{
    if (!IsPointInside(p))
        return -1;
    long cells = paramNumStates(GetLeadParam());
    if (cells < 1)
        return -1;
    const RECT& r = m_WindowRect;
    bool horizontal = m_Direction == eDirectionHorizontal;
    long span = horizontal ? r.right - r.left : r.bottom - r.top;
    long at = horizontal ? p.x - r.left : p.y - r.top;
    if (span <= 0)
        return -1;
    // With 4 states over 100 pixels, offset 30 gives 30 * 4 / 100 = 1 and offset 99 gives 3. The
    // minimum keeps a point on the far edge in the last cell.
    return std::min(cells - 1, static_cast<long>(static_cast<long long>(at) * cells / span));
}

// ---- CLRB ------------------------------------------------------------------------------------------------

BUFFER_HEADER* CLRB::MouseMoveSelf(POINT, const CKeyBoardModifiers&)
{
    return nullptr;
}
