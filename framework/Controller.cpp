// Controller.cpp - cCONTROLLER: reading its layout entry, the gesture model
// of its mouse and key operations, and its automation hooks.
#include "Controller.h"

#include "Algorithm.h"
#include "PanelWindow.h"

#include <algorithm>
#include <cstring>

namespace {

// Pairs a layout word with its enum value; the tables serve reading through lookup and writing
// through nameOf, so the two directions can't drift apart.
struct NamedValue {
    const char* name;
    int32_t value;
};

constexpr NamedValue kDirections[] = {
    {"vertical", eDirectionVertical},
    {"horizontal", eDirectionHorizontal},
    {"omni", eDirectionOmni},
    {"toggle", eDirectionToggle},
};

// The flag elements as layouts spell them.
constexpr NamedValue kFlagNames[] = {
    {"Automatable", eControlFlagAutomatable},
    {"ReciveTextEntery", eControlFlagReceiveTextEntry},
    {"slider_copy_from_background", eControlFlagSliderCopyFromBackground},
    {"NotSaveable", eControlFlagNotSaveable},
};

constexpr NamedValue kImageTypes[] = {
    {"Shadow", eImageShadow},       {"BackGround", eImageBackGround}, {"ForeGround", eImageForeGround},
    {"Value", eImageValue},         {"Idle", eImageIdle},             {"Automated", eImageAutomated},
    {"Selected", eImageSelected},   {"Active", eImageActive},
};

constexpr NamedValue kRegisterTypes[] = {
    {"None", eRegisterNone},
    {"MouseVertical", eRegisterMouseVertical},
    {"MouseHorizontal", eRegisterMouseHorizontal},
    {"OptionReset", eRegisterOptionReset},
    {"MouseDown", eRegisterMouseDown},
    {"MouseUp", eRegisterMouseUp},
};

// The comparison is exact, including case. On a miss the value is left untouched, so callers must
// test the result before using it.
template <size_t N>
bool lookup(const NamedValue (&table)[N], const std::string& name, int32_t& value)
{
    for (const NamedValue& e : table) {
        if (name == e.name) {
            value = e.value;
            return true;
        }
    }
    return false;
}

// An unlisted value gives an empty string, not null, which keeps the string building in WriteToXML
// valid.
template <size_t N>
const char* nameOf(const NamedValue (&table)[N], int32_t value)
{
    for (const NamedValue& e : table)
        if (e.value == value)
            return e.name;
    return "";
}

void appendRect(std::string& out, const char* tag, const Rect& r)
{
    out += std::string("<") + tag + " top=\"" + std::to_string(r.top) + "\" left=\"" + std::to_string(r.left) +
           "\" bottom=\"" + std::to_string(r.bottom) + "\" right=\"" + std::to_string(r.right) + "\"/>";
}

bool isZero(const Rect& r)
{
    return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

void appendBitmap(std::string& out, const char* type, const CZRBitmap& b)
{
    out += std::string("<Bitmap Type=\"") + type + "\"><ResType>" + zrXML::EscapeText(b.GetResType()) +
           "</ResType><ResID>" + std::to_string(b.GetResID()) + "</ResID></Bitmap>";
}

} // namespace

// ---- CZRBitmap, CParamData -------------------------------------------------------

bool CZRBitmap::ReadFromXML(const CXMLElement& bitmap)
{
    // Both fields are assigned only after the id has parsed, so a failed read leaves the previous
    // image in place.
    std::string type, id;
    long value = 0;
    if (!bitmap.GetChildText("ResID", id) || !ParseXMLLong(id, value))
        return false;
    bitmap.GetChildText("ResType", type);
    m_ResType = type;
    m_ResId = value;
    return true;
}

// Modifiers must match exactly: a registration without modifiers doesn't answer a Command gesture,
// nor the reverse.
bool CParamData::Registers(ERegisterType type, uint32_t modifiers) const
{
    for (const sRegistration& r : registrations)
        if (r.type == type && r.modifiers == modifiers)
            return true;
    return false;
}

// ---- cCONTROLLER: identity and data ------------------------------------------------

cCONTROLLER::cCONTROLLER(const std::string& windowClass) : m_WindowClass(windowClass) {}

cCONTROLLER::~cCONTROLLER()
{
    // A controller that goes while its panel is open takes its window along.
    if (m_hWnd)
        ZerlaDestroyControlWindow(*this, m_hWnd.handle);
}

void cCONTROLLER::CopyControlRectToWindowRect()
{
    m_WindowRect.left = m_ControlRect.left;
    m_WindowRect.top = m_ControlRect.top;
    m_WindowRect.right = m_ControlRect.right;
    m_WindowRect.bottom = m_ControlRect.bottom;
}

int16_t cCONTROLLER::GetNeighbourID(ENeighbours which) const
{
    return which >= 0 && which < kNumNeighbours ? m_NeighbourIDs[which] : 0;
}

void cCONTROLLER::SetNeighbourID(ENeighbours which, int16_t id)
{
    if (which >= 0 && which < kNumNeighbours)
        m_NeighbourIDs[which] = id;
}

// Index 0 is the partner and index 1 the first linked controller; other indexes, or an absent
// link, give null.
cCONTROLLER* cCONTROLLER::GetReferredController(int which) const
{
    if (which == 0)
        return m_pPartner;
    if (which == 1)
        return m_Linked.empty() ? nullptr : m_Linked.front();
    return nullptr;
}

bool cCONTROLLER::GetControlFlag(EControlFlag flag) const
{
    return flag >= 0 && flag < eNumControlFlags && m_Flags[flag];
}

const CZRBitmap& cCONTROLLER::GetImage(EControlImage which) const
{
    // A static empty image lets an out-of-range request return a reference that stays valid.
    static const CZRBitmap none;
    return which >= 0 && which < eNumControlImages ? m_Images[which] : none;
}

void cCONTROLLER::SetImage(EControlImage which, const CZRBitmap& image)
{
    if (which >= 0 && which < eNumControlImages)
        m_Images[which] = image;
}

// The first entry of the parameter list leads: its state and text are what the control displays,
// and keys and typed text act on it. -1 means there is none.
short cCONTROLLER::GetLeadParam() const
{
    return m_Params.empty() ? -1 : m_Params.front().param;
}

// The first matching entry wins when several parameters register the same gesture.
short cCONTROLLER::GetParamForGesture(ERegisterType type, uint32_t modifiers) const
{
    for (const CParamData& d : m_Params)
        if (d.Registers(type, modifiers))
            return d.param;
    return -1;
}

// ---- reading and writing ---------------------------------------------------------------

bool cCONTROLLER::ReadFromXML(const CXMLElement& entry, cALGORITHM* algorithm, tExecCallBack callback,
                              bool bindParameters)
{
    if (!entry)
        return false;
    // A fault clears ok but reading goes on, so a control with one bad element still gets the rest
    // of its data.
    bool ok = true;
    // A second reading replaces what the first one read.
    m_ShortNames.clear();
    m_Params.clear();
    m_LinkedNames.clear();
    m_PartnerName.clear();
    for (bool& f : m_Flags)
        f = false;
    for (CZRBitmap& b : m_Images)
        b = CZRBitmap();
    m_pAlgorithm = algorithm;
    // A null callback keeps the one given earlier, which the single-argument overload relies on.
    if (callback)
        m_ExecCallBack = callback;
    entry.GetAttribute("Name", m_Name);

    if (CXMLElement cls = entry.GetChild("Class")) {
        cls.GetAttribute("Type", m_ClassText);
        // The read stands to the left of && so that it runs even after an earlier failure; the
        // same order is used throughout this method.
        for (const CXMLElement& b : cls.GetChildren("Bitmap"))
            if (b.GetAttribute("Type") == "Shadow")
                ok = m_Images[eImageShadow].ReadFromXML(b) && ok;
    }

    std::string text;
    if (entry.GetChildText("MaxSelection", text)) {
        long v = 0;
        if (ParseXMLLong(text, v) && v >= 0)
            m_MaxSelectionLevel = v;
        else
            ok = false;
    }
    if (entry.GetChildText("Direction", text)) {
        int32_t d = eDirectionNone;
        if (lookup(kDirections, text, d))
            m_Direction = static_cast<EControlDirection>(d);
        else
            ok = false;
    }
    // The chained calls depend on an absent child yielding an element without children.
    for (const CXMLElement& n : entry.GetChild("NameList").GetChildren("Name")) {
        long chars = 0;
        std::string count;
        if (n.GetAttribute("NumChars", count) && !ParseXMLLong(count, chars))
            ok = false;
        // Kept as written: a short name may end in a space.
        m_ShortNames.emplace_back(chars, n.GetText());
    }

    if (CXMLElement r = entry.GetChild("ControlRect"))
        ok = zrXML::ReadFromXML(r, m_ControlRect) && ok;
    if (CXMLElement r = entry.GetChild("GeneralRect1"))
        ok = zrXML::ReadFromXML(r, m_GeneralRect1) && ok;
    if (CXMLElement r = entry.GetChild("GeneralRect2"))
        ok = zrXML::ReadFromXML(r, m_GeneralRect2) && ok;

    // Unknown flag names are skipped without failing the read, unlike an unknown Direction.
    for (const CXMLElement& f : entry.GetChild("Flags").GetChildren()) {
        int32_t flag = 0;
        if (lookup(kFlagNames, f.GetName(), flag))
            SetControlFlag(static_cast<EControlFlag>(flag), true);
    }

    CXMLElement images = entry.GetChild("BitmapList");
    auto readImages = [&](const CXMLElement& list) {
        for (const CXMLElement& b : list.GetChildren("Bitmap")) {
            int32_t which = 0;
            if (lookup(kImageTypes, b.GetAttribute("Type"), which))
                ok = m_Images[which].ReadFromXML(b) && ok;
        }
    };
    // The general images sit directly under BitmapList and the state images under its Selection
    // child, so the same reader runs on both.
    readImages(images);
    readImages(images.GetChild("Selection"));

    for (const CXMLElement& p : entry.GetChild("ParameterList").GetChildren("Param")) {
        CParamData d;
        p.GetAttribute("Name", d.name);
        d.updateGraphics = p.GetAttribute("UpdateGraphics") == "true";
        for (const CXMLElement& reg : p.GetChildren("RegisterType")) {
            int32_t type = 0;
            // An unknown gesture is dropped and reported; an unknown modifier below is reported
            // too, but its registration is kept without modifiers.
            if (!lookup(kRegisterTypes, TrimXMLText(reg.GetText()), type)) {
                ok = false;
                continue;
            }
            sRegistration r{static_cast<ERegisterType>(type), kGestureModNone};
            std::string mods;
            if (reg.GetAttribute("Modifiers", mods)) {
                if (mods == "Command")
                    r.modifiers = kGestureModCommand;
                else
                    ok = false;
            }
            d.registrations.push_back(r);
        }
        if (CXMLElement tw = p.GetChild("TextWin")) {
            d.valueText.present = true;
            tw.GetAttribute("Type", d.valueText.type);
            if (CXMLElement fc = tw.GetChild("Font").GetChild("ForeColor")) {
                RGBColor c{65535, 65535, 65535};
                ok = zrXML::ReadFromXML(fc, c) && ok;
                d.valueText.hasColor = true;
                // Components are 16-bit and the high byte is kept: 65535 becomes 255 and 32768
                // becomes 128.
                d.valueText.color = ZRGB(static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                                         static_cast<uint8_t>(c.blue >> 8));
            }
            if (CXMLElement pr = tw.GetChild("PositionRect")) {
                d.valueText.hasRect = true;
                ok = zrXML::ReadFromXML(pr, d.valueText.rect) && ok;
            }
        }
        if (CXMLElement bw = p.GetChild("BitmapWin"))
            d.algBitmap = bw.GetAttribute("Type") == "AlgBitmap";
        // A name the algorithm doesn't know gives a negative index and fails the read, yet the
        // entry is still stored. The gesture helpers skip entries with a negative index.
        if (bindParameters && algorithm) {
            int index = algorithm->FindParam(d.name);
            d.param = static_cast<short>(index);
            if (index < 0)
                ok = false;
        }
        m_Params.push_back(std::move(d));
    }
    // The control takes its text colour from the lead parameter alone.
    if (!m_Params.empty() && m_Params.front().valueText.hasColor)
        SetTextColor(m_Params.front().valueText.color);

    for (const CXMLElement& l : entry.GetChild("LinkList").GetChildren("Link"))
        m_LinkedNames.push_back(l.GetAttribute("Name"));
    if (CXMLElement partner = entry.GetChild("Partner"))
        partner.GetAttribute("Name", m_PartnerName);

    // Runs after the common data is in place, so the control's own reading can use it.
    ok = ReadFromXMLSelf(entry, algorithm) && ok;

    // Shows the parameter's current state at once, so the control doesn't wait for the next
    // change.
    short lead = GetLeadParam();
    if (lead >= 0 && algorithm)
        UpdateDisplay(algorithm->GetParamState(lead));
    return ok;
}

bool cCONTROLLER::ReadFromXML(const CXMLElement& element)
{
    // Parameters are bound only if an algorithm is already known from an earlier read.
    return ReadFromXML(element, m_pAlgorithm, nullptr, m_pAlgorithm != nullptr);
}

// Appends to out the element structure that ReadFromXML takes in. Unset images, an absent
// direction, zero general rectangles and empty link lists are left out, while ControlRect is
// written even when zero.
void cCONTROLLER::WriteToXML(std::string& out) const
{
    using zrXML::EscapeText;
    out += "<cCONTROLLER Name=\"" + EscapeText(m_Name) + "\">";
    out += "<Class Type=\"" + EscapeText(m_ClassText) + "\">";
    if (m_Images[eImageShadow].IsSet())
        appendBitmap(out, "Shadow", m_Images[eImageShadow]);
    out += "</Class>";
    out += "<MaxSelection>" + std::to_string(m_MaxSelectionLevel) + "</MaxSelection>";
    if (m_Direction != eDirectionNone)
        out += std::string("<Direction>") + nameOf(kDirections, m_Direction) + "</Direction>";
    if (!m_ShortNames.empty()) {
        out += "<NameList>";
        for (const auto& [chars, name] : m_ShortNames)
            out += "<Name NumChars=\"" + std::to_string(chars) + "\">" + EscapeText(name) + "</Name>";
        out += "</NameList>";
    }
    appendRect(out, "ControlRect", m_ControlRect);
    if (!isZero(m_GeneralRect1))
        appendRect(out, "GeneralRect1", m_GeneralRect1);
    if (!isZero(m_GeneralRect2))
        appendRect(out, "GeneralRect2", m_GeneralRect2);
    out += "<Flags>";
    for (const NamedValue& f : kFlagNames)
        if (m_Flags[f.value])
            out += std::string("<") + f.name + "/>";
    out += "</Flags>";
    out += "<BitmapList>";
    // Walks the image enum by number, so the values from eImageBackGround to eImageValue must stay
    // adjacent; the Selection loop below needs the same from eImageIdle to eImageActive. Shadow
    // was already written inside Class.
    for (int i = eImageBackGround; i <= eImageValue; ++i)
        if (m_Images[i].IsSet())
            appendBitmap(out, nameOf(kImageTypes, i), m_Images[i]);
    out += "<Selection>";
    for (int i = eImageIdle; i <= eImageActive; ++i)
        if (m_Images[i].IsSet())
            appendBitmap(out, nameOf(kImageTypes, i), m_Images[i]);
    out += "</Selection></BitmapList>";
    out += "<ParameterList>";
    for (const CParamData& d : m_Params) {
        out += "<Param Name=\"" + EscapeText(d.name) + "\" UpdateGraphics=\"" +
               (d.updateGraphics ? "true" : "false") + "\">";
        for (const sRegistration& r : d.registrations) {
            out += "<RegisterType";
            if (r.modifiers & kGestureModCommand)
                out += " Modifiers=\"Command\"";
            out += std::string(">") + nameOf(kRegisterTypes, r.type) + "</RegisterType>";
        }
        if (d.valueText.present) {
            out += "<TextWin Type=\"" + EscapeText(d.valueText.type) + "\">";
            if (d.valueText.hasColor)
                out += "<Font><ForeColor red=\"" + std::to_string(ZRValue(d.valueText.color)) + "\" green=\"" +
                       std::to_string(ZGValue(d.valueText.color)) + "\" blue=\"" +
                       std::to_string(ZBValue(d.valueText.color)) + "\"/></Font>";
            if (d.valueText.hasRect)
                appendRect(out, "PositionRect", d.valueText.rect);
            out += "</TextWin>";
        }
        if (d.algBitmap)
            out += "<BitmapWin Type=\"AlgBitmap\"/>";
        out += "</Param>";
    }
    out += "</ParameterList>";
    if (!m_LinkedNames.empty()) {
        out += "<LinkList>";
        for (const std::string& n : m_LinkedNames)
            out += "<Link Name=\"" + EscapeText(n) + "\"/>";
        out += "</LinkList>";
    }
    if (!m_PartnerName.empty())
        out += "<Partner Name=\"" + EscapeText(m_PartnerName) + "\"/>";
    out += "</cCONTROLLER>";
}

// ---- virtual operations ------------------------------------------------------------------

bool cCONTROLLER::FinishCreateSelf()
{
    SetMinMax(0, m_MaxSelectionLevel);
    return true;
}

bool cCONTROLLER::ReadFromXMLSelf(const CXMLElement&, cALGORITHM*)
{
    return true;
}

// The pending mark is cleared even when there is no window; CreateGUISelf sets it again once one
// exists.
void cCONTROLLER::DrawCntrl(bool erase)
{
    m_RedrawPending = false;
    if (m_hWnd)
        ZerlaInvalidateControl(*this, erase);
}

void cCONTROLLER::DrawCntrl()
{
    DrawCntrl(false);
}

// Stores the state and the lead parameter's finished text, then only marks the control for
// redrawing. Nothing is painted until DrawCntrl invalidates the window.
void cCONTROLLER::UpdateDisplay(long state)
{
    SetState(state);
    short lead = GetLeadParam();
    if (m_pAlgorithm) {
        if (const sCONTROL_PARAM* p = m_pAlgorithm->GetParam(lead))
            m_ValueText = p->valueString;
    }
    m_RedrawPending = true;
}

void cCONTROLLER::SetState(long state)
{
    SetStateSelf(state);
}

void cCONTROLLER::SetStateSelf(long state)
{
    m_State = state;
}

void cCONTROLLER::SetTextColor(unsigned long color)
{
    m_HasTextColor = true;
    // The top byte is masked off because a COLORREF carries its colour in the lower 24 bits.
    m_TextColor = static_cast<COLORREF>(color & 0x00FFFFFFu);
}

void cCONTROLLER::DisplayText(RECT)
{
    // Text reaches the screen only through the window layer.
}

// Starts a gesture and records each parameter's state, which MouseMoveSelf measures from. The
// returned buffers are for the caller to handle; null means there are none.
BUFFER_HEADER* cCONTROLLER::MouseDownSelf(POINT p, const CKeyBoardModifiers& m)
{
    if (m_DisableMode || !m_pAlgorithm)
        return nullptr;
    // An Option press resets and returns before a drag begins, so the moves and the release that
    // follow it do nothing.
    if (m.IsOption())
        return resetParams();
    m_Drag.active = true;
    m_Drag.start = p;
    // Modifiers are fixed at the press; letting go of Command during the drag doesn't switch to
    // another parameter.
    m_Drag.modifiers = gestureModifiers(m);
    m_Drag.startStates.clear();
    // One entry per parameter, in list order, because MouseMoveSelf pairs the two lists by index.
    for (const CParamData& d : m_Params)
        m_Drag.startStates.push_back(paramState(d.param));
    // The grab is sent before any click changes a value, so automation sees the touch first.
    if (hasDragGesture())
        notifyAutomation(kAutoEventGrab, paramState(GetLeadParam()));
    BUFFER_HEADER* out = nullptr;
    for (const CParamData& d : m_Params)
        if (d.Registers(eRegisterMouseDown, m_Drag.modifiers))
            out = chainBuffers(out, clickParam(d));
    return out;
}

// Each target is worked out from the press position, not from the last move, so rounding doesn't
// build up and returning to the start point restores the starting state.
BUFFER_HEADER* cCONTROLLER::MouseMoveSelf(POINT p, const CKeyBoardModifiers&)
{
    if (!m_Drag.active || !m_pAlgorithm)
        return nullptr;
    // Screen y grows downwards, so the subtraction is turned round to make an upward drag
    // positive.
    const long up = m_Drag.start.y - p.y;
    const long right = p.x - m_Drag.start.x;
    BUFFER_HEADER* out = nullptr;
    for (size_t i = 0; i < m_Params.size() && i < m_Drag.startStates.size(); ++i) {
        const CParamData& d = m_Params[i];
        long delta = 0;
        bool driven = false;
        // A parameter registered for both directions adds the two movements together.
        if (d.Registers(eRegisterMouseVertical, m_Drag.modifiers)) {
            delta += dragSteps(up, paramNumStates(d.param));
            driven = true;
        }
        if (d.Registers(eRegisterMouseHorizontal, m_Drag.modifiers)) {
            delta += dragSteps(right, paramNumStates(d.param));
            driven = true;
        }
        if (!driven)
            continue;
        long target = m_Drag.startStates[i] + delta;
        // Skips moves too small to change the state, which would otherwise send needless buffers
        // and notifications.
        if (target != paramState(d.param))
            out = chainBuffers(out, userSetState(d, target));
    }
    return out;
}

// Ends the drag. MouseUp clicks count only if the pointer is still inside the control, so dragging
// off before letting go cancels them.
BUFFER_HEADER* cCONTROLLER::MouseUpSelf(POINT p, const CKeyBoardModifiers&)
{
    if (!m_Drag.active)
        return nullptr;
    m_Drag.active = false;
    BUFFER_HEADER* out = nullptr;
    if (m_pAlgorithm && IsPointInside(p)) {
        for (const CParamData& d : m_Params)
            if (d.Registers(eRegisterMouseUp, m_Drag.modifiers))
                out = chainBuffers(out, clickParam(d));
    }
    // Sent wherever the pointer is released, under the same test as the grab in MouseDownSelf, so
    // that the two stay paired.
    if (hasDragGesture())
        notifyAutomation(kAutoEventRelease, paramState(GetLeadParam()));
    return out;
}

BUFFER_HEADER* cCONTROLLER::KeyDownSelf(long key, const CKeyBoardModifiers& m)
{
    // Keys act only on an enabled, selected control whose lead parameter is bound.
    if (m_DisableMode || !m_pAlgorithm || GetSelection() == 0 || m_Params.empty() || GetLeadParam() < 0)
        return nullptr;
    const CParamData& lead = m_Params.front();
    // Space and Return click the control only when its direction is toggle; elsewhere they do
    // nothing.
    if (key == kVkSpace || key == kVkReturn) {
        if (m_Direction == eDirectionToggle)
            return clickParam(lead);
        return nullptr;
    }
    // Shift enlarges the step from 1 to kKeyBigStep states.
    long step = m.IsShift() ? kKeyBigStep : 1;
    if (key == kVkUp || key == kVkRight)
        return userSetState(lead, paramState(lead.param) + step);
    if (key == kVkDown || key == kVkLeft)
        return userSetState(lead, paramState(lead.param) - step);
    return nullptr;
}

BUFFER_HEADER* cCONTROLLER::KeyUpSelf(long, const CKeyBoardModifiers&)
{
    return nullptr;
}

bool cCONTROLLER::CanEnterText() const
{
    return GetControlFlag(eControlFlagReceiveTextEntry) && m_pAlgorithm && GetLeadParam() >= 0;
}

// The text is read as a real-world value, not as a state number: on a linear scale from 0 to 10,
// "2.5" sets state 250. Text that isn't a number changes nothing.
BUFFER_HEADER* cCONTROLLER::EnterTextSelf(const std::string& text)
{
    if (!CanEnterText() || m_DisableMode)
        return nullptr;
    double value = 0.0;
    if (!ParseXMLDouble(text, value))
        return nullptr;
    const sCONTROL_PARAM* p = m_pAlgorithm->GetParam(GetLeadParam());
    // Without states each entry would map to 0, so a parameter lacking a scale is refused.
    if (!p || p->NumStates() <= 0)
        return nullptr;
    return userSetState(m_Params.front(), p->RealWorldToState(value));
}

void cCONTROLLER::SetAllowedRect(const Rect& r)
{
    m_AllowedRect = r;
}

// Passes the state straight to the algorithm. Unlike userSetState it neither updates the display
// nor notifies automation.
BUFFER_HEADER* cCONTROLLER::SetControllerValueSelf(long state)
{
    short lead = GetLeadParam();
    if (!m_pAlgorithm || lead < 0)
        return nullptr;
    return m_pAlgorithm->SetParamState(lead, static_cast<int32_t>(state));
}

void cCONTROLLER::RefreshDisplay()
{
    short lead = GetLeadParam();
    if (m_pAlgorithm && lead >= 0)
        UpdateDisplay(m_pAlgorithm->GetParamState(lead));
}

void cCONTROLLER::SetControlFlagSelf(EControlFlag flag, bool on)
{
    if (flag >= 0 && flag < eNumControlFlags)
        m_Flags[flag] = on;
}

// An existing window is destroyed first, so the control never holds two. A null parent, or a
// window that can't be made, leaves it without a GUI and returns false.
bool cCONTROLLER::CreateGUISelf(HWND parent)
{
    if (m_hWnd)
        DestroyGUISelf();
    m_hWnd.handle = parent ? ZerlaCreateControlWindow(*this, parent) : nullptr;
    m_HasGUI = m_hWnd.handle != nullptr;
    m_hParent = m_HasGUI ? parent : nullptr;
    if (m_HasGUI)
        m_RedrawPending = true;
    return m_HasGUI;
}

void cCONTROLLER::DestroyGUISelf()
{
    HWND window = m_hWnd.handle;
    // The handle is cleared before the window goes, so a DrawCntrl call arriving during
    // destruction finds no window to invalidate.
    m_hWnd.handle = nullptr;
    ZerlaDestroyControlWindow(*this, window);
    m_hParent = nullptr;
    m_HasGUI = false;
}

bool cCONTROLLER::IsPointInsideSelf(POINT p) const
{
    // Left and top edges belong to the control, right and bottom don't: with left 10 and right 20,
    // x = 10 is inside and x = 20 is outside. Neighbours sharing an edge therefore never both
    // claim a point.
    return p.x >= m_WindowRect.left && p.x < m_WindowRect.right && p.y >= m_WindowRect.top &&
           p.y < m_WindowRect.bottom;
}

bool cCONTROLLER::DoYouIntersectSelf(const RECT& r) const
{
    // Rectangles that merely touch don't intersect: 0 to 10 and 10 to 20 fail the strict
    // comparison.
    return r.left < m_WindowRect.right && m_WindowRect.left < r.right && r.top < m_WindowRect.bottom &&
           m_WindowRect.top < r.bottom;
}

// ---- automation hooks -------------------------------------------------------------------------

void cCONTROLLER::SetAutoCallBack(tAutoCallBack callback, intptr_t a, intptr_t b)
{
    m_AutoCallBack = callback;
    m_AutoA = a;
    m_AutoB = b;
}

// info is optional and receives the lead parameter's number of states, or 0 when none is bound.
long cCONTROLLER::GetControlAutomationInfo(long* info) const
{
    if (info)
        *info = paramNumStates(GetLeadParam());
    return IsAutomatable() ? 1 : 0;
}

// Picks the longest short name that fits, falling back to the full name cut to size. With capacity
// 9 there is room for 8 characters, so among names of 4, 8 and 12 the one of 8 is taken. Returns
// the length without the terminator.
long cCONTROLLER::GetControlNameOfLength(long capacity, char* out) const
{
    if (!out || capacity < 1)
        return 0;
    // One byte is set aside for the terminator; a capacity of 1 therefore yields an empty string.
    const long room = capacity - 1;
    std::string name;
    long best = -1;
    for (const auto& [chars, text] : m_ShortNames) {
        if (chars > 0 && chars <= room && chars > best) {
            best = chars;
            name = text.substr(0, static_cast<size_t>(chars));
        }
    }
    if (best < 0)
        name = m_Name;
    // The text may be shorter than its declared count, so the copy is limited by its actual size
    // as well.
    size_t n = std::min(name.size(), static_cast<size_t>(room));
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
    return static_cast<long>(n);
}

// ---- gesture helpers ---------------------------------------------------------------------------

long cCONTROLLER::paramState(short param) const
{
    return m_pAlgorithm && param >= 0 ? m_pAlgorithm->GetParamState(param) : 0;
}

long cCONTROLLER::paramNumStates(short param) const
{
    return m_pAlgorithm && param >= 0 ? m_pAlgorithm->GetParamNumStates(param) : 0;
}

// Option and Shift are left out because they don't select a registration: Option is handled at the
// press and Shift only scales key steps.
uint32_t cCONTROLLER::gestureModifiers(const CKeyBoardModifiers& m)
{
    return m.IsCommand() ? kGestureModCommand : kGestureModNone;
}

// Looks at all registrations whatever their modifiers, so the answer is the same at press and
// release.
bool cCONTROLLER::hasDragGesture() const
{
    for (const CParamData& d : m_Params)
        for (const sRegistration& r : d.registrations)
            if (r.type == eRegisterMouseVertical || r.type == eRegisterMouseHorizontal)
                return true;
    return false;
}

// With a range of 200 pixels and 1001 states, 10 pixels give 10 * 1000 / 200 = 50 steps; fine mode
// stretches the range to 2000 and gives 5. Division drops the fraction towards zero, so up and
// down behave alike.
long cCONTROLLER::dragSteps(long pixels, long states) const
{
    long range = m_DragRangePixels > 0 ? m_DragRangePixels : kDragPixelsPerRange;
    if (GetMode() == eSelectModeFine)
        range *= 10;
    // Fewer than two states leave nowhere to move.
    if (states < 2)
        return 0;
    // The product is taken in 64 bits because long has only 32 on Windows.
    return static_cast<long>(static_cast<long long>(pixels) * (states - 1) / range);
}

// The common path for drags, clicks, keys, typed text and resets. It hands the algorithm's buffers
// back to its caller.
BUFFER_HEADER* cCONTROLLER::userSetState(const CParamData& data, long state)
{
    if (!m_pAlgorithm || data.param < 0)
        return nullptr;
    BUFFER_HEADER* b = m_pAlgorithm->SetParamState(data.param, static_cast<int32_t>(state));
    // The state is read back so that display and automation get what the algorithm now holds, not
    // what was asked for.
    long now = m_pAlgorithm->GetParamState(data.param);
    // Only the lead parameter has its state shown and reported; a change to another one just asks
    // for a redraw.
    if (data.param == GetLeadParam()) {
        UpdateDisplay(now);
        notifyAutomation(kAutoEventValueChanged, now);
    } else {
        m_RedrawPending = true;
    }
    return b;
}

BUFFER_HEADER* cCONTROLLER::clickParam(const CParamData& data)
{
    if (!m_pAlgorithm || data.param < 0)
        return nullptr;
    const sCONTROL_PARAM* p = m_pAlgorithm->GetParam(data.param);
    long state = paramState(data.param);
    // Steps to the next state and wraps: with three states, 2 goes to 0. Other parameter types
    // keep their state but still pass through userSetState.
    if (p && p->type == eParamTypeToggle && p->NumStates() > 1)
        state = (state + 1) % p->NumStates();
    return userSetState(data, state);
}

// Resets just the parameters registered for OptionReset. It uses m_pAlgorithm unchecked, so the
// caller must have tested it, as MouseDownSelf does.
BUFFER_HEADER* cCONTROLLER::resetParams()
{
    BUFFER_HEADER* out = nullptr;
    for (const CParamData& d : m_Params) {
        if (!d.Registers(eRegisterOptionReset, kGestureModNone))
            continue;
        if (const sCONTROL_PARAM* p = m_pAlgorithm->GetParam(d.param))
            out = chainBuffers(out, userSetState(d, p->defaultState));
    }
    return out;
}

// Lets a gesture that changes several parameters return a single buffer list: the earlier list is
// sent and freed here, and the later one passes to the caller. The earlier pointer must not be
// used afterwards.
BUFFER_HEADER* cCONTROLLER::chainBuffers(BUFFER_HEADER* earlier, BUFFER_HEADER* later)
{
    if (!earlier)
        return later;
    if (!later)
        return earlier;
    // Sending has to come before freeing, as both work on the same list.
    m_pAlgorithm->SendBuffers(earlier);
    m_pAlgorithm->FreeBuffers(earlier);
    return later;
}

void cCONTROLLER::notifyAutomation(long event, long value)
{
    // Controls that aren't automatable stay silent even when a callback is set.
    if (m_AutoCallBack && IsAutomatable())
        m_AutoCallBack(event, m_AutoA, m_AutoB, value);
}
