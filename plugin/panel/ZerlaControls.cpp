// ZerlaControls.cpp - reading the panel layout into controllers: tool
// buttons, controls, tab rings and neighbours, control order, automatable
// list.
#include "ZerlaControls.h"

#include "Algorithm.h"
#include "PanelWindow.h"
#include "ZerlaHelpers.h"

#include <map>
#include <memory>
#include <unordered_map>

namespace {

// Layout type name -> the class made and its window class name.
struct Kind {
    const char* type;
    const char* windowClass;
    // Returns a new object that the caller owns.
    cCONTROLLER* (*make)(const std::string& windowClass);
};

template <class T>
cCONTROLLER* makeControl(const std::string& windowClass)
{
    return new T(windowClass);
}

// Searched from the top for an exact, case-sensitive type name. The second column is also what
// isFileableWindowClass tests later, so an entry whose class does not start with "CWnd" would be
// made and then thrown away.
constexpr Kind kKinds[] = {
    {"TextKnob", "CWndButton", makeControl<CButton>},
    {"MFTextKnob", "CWndMFButton", makeControl<CMultiFieldButton>},
    {"Toggle", "CWndToggle", makeControl<CToggle>},
    {"Slider", "CWndSlider", makeControl<CSlider>},
    {"Popup", "CWndPopup", makeControl<CPopup>},
    {"Marker", "CWndMarker", makeControl<CMarker>},
    {"OffScreenGraph", "CWndOSGraph", makeControl<COSGraph>},
    {"VU", "CWndVuMeter", makeControl<CVuMeter>},
    {"RadioButton", "CWndRadioButton", makeControl<CRadioButton>},
    {"Reset", "CWndToolReset", makeControl<CToolReset>},
    {"LRB", "CWndLRB", makeControl<CLRB>},
    {"Timer", "CWndDigitDisplay", makeControl<CDigitDisplay>},
};

// The window class a filed control must have.
bool isFileableWindowClass(const std::string& windowClass)
{
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // "CWndBitBut" itself is excluded by exact comparison.
    return windowClass.rfind("CWnd", 0) == 0 && windowClass != "CWndBitBut";
}

// Links a ring: entry i's `next` is entry i+1's id, entry i+1's `prev` is
// entry i's, and the ends close the ring.
void linkRing(std::vector<TabOrderEntry>& ring, int16_t TabOrderEntry::*prev, int16_t TabOrderEntry::*next)
{
    // Ids 5, 7, 9 get next 7, 9, 5 and prev 9, 5, 7. A single entry becomes its own neighbour on
    // both sides, and an empty ring is left alone. The member pointers let the same code serve
    // left/right and up/down.
    const size_t n = ring.size();
    if (n == 0)
        return;
    for (size_t i = 0; i + 1 < n; ++i) {
        ring[i].*next = ring[i + 1].id;
        ring[i + 1].*prev = ring[i].id;
    }
    ring[n - 1].*next = ring[0].id;
    ring[0].*prev = ring[n - 1].id;
}

} // namespace

// ---- construction and destruction -------------------------------------------------------

CZerlaControls::CZerlaControls(HINSTANCE instance, cALGORITHM* algorithm)
    : m_hPanelInstance(instance), m_pPanelAlgorithm(algorithm)
{
    CXMLElement root = CXMLTreeBuilder::BuildFromResource("XGUI", 1000, instance, &m_LayoutError);
    build(root);
    // Attached only after build, when the lists have their final order. The call is made even if
    // the layout could not be read, with the lists then empty.
    ZerlaAttachPanelControls(m_pPanelAlgorithm, &m_Controls, &m_ToolButtons);
}

CZerlaControls::CZerlaControls(HINSTANCE instance, cALGORITHM* algorithm, const CXMLElement& layout)
    : m_hPanelInstance(instance), m_pPanelAlgorithm(algorithm)
{
    if (!layout)
        m_LayoutError = "no layout document";
    build(layout);
    ZerlaAttachPanelControls(m_pPanelAlgorithm, &m_Controls, &m_ToolButtons);
}

CZerlaControls::~CZerlaControls()
{
    // Deletes from the back and removes each pointer right after its object, so the list does not
    // keep a pointer to a deleted entry.
    auto destroy = [](auto& list) {
        while (!list.empty()) {
            delete list.back();
            list.pop_back();
        }
    };
    // The algorithm is detached from the controls while they still exist; deleting them first
    // would leave it with dangling pointers.
    ZerlaDetachPanelControls(m_pPanelAlgorithm, &m_Controls);
    // These entries point to objects owned by m_Controls, so they are only forgotten here. The
    // four lists below own their objects, and each object is in just one of them.
    m_Automatable.clear();
    m_ControlOrder.clear();
    destroy(m_Controls);
    destroy(m_Templates);
    destroy(m_ToolButtons);
    destroy(m_Dropped);
}

void CZerlaControls::build(const CXMLElement& root)
{
    // Without a layout or an algorithm all lists stay empty.
    if (!root || !m_pPanelAlgorithm)
        return;
    // "SubComp" attributes are compared with the component code and "Comp" attributes with the
    // process code.
    m_SubCompCode = m_pPanelAlgorithm->GetComponentCode();
    m_CompCode = m_pPanelAlgorithm->GetProcessCode();

    std::vector<TabOrderEntry> horizontal, vertical;
    // Ids start at 1 because 0 stands for "no control" in the neighbour code. The counter runs on
    // across all control lists, so an id is not used twice.
    long nextId = 1;
    for (const CXMLElement& list : root.GetChildren()) {
        const std::string name = list.GetName();
        if (name == "ToolBarControl_List")
            readToolButtons(list);
        else if (name == "TabOrder_List")
            readTabOrder(list, horizontal, vertical);
        else if (name == "ControlOrder_List")
            readControlOrder(list);
        else if (name == "Control_List" || name == "cCONTROLLER_List")
            readControls(list, nextId);
        // Pict_List is the window layer's; anything else is not ours.
    }
    // Once, after every control list: a controller is finished only once
    // even when a layout splits its controls over several lists.
    resolveLinks();
    // Links and partners are already resolved here, so FinishCreate can rely on them.
    for (cCONTROLLER* c : m_Controls)
        c->FinishCreate();
    // The order of these three steps matters. Neighbours are resolved while m_Controls still holds
    // every control read, applyControlOrder then removes links to controls it drops, and the
    // automatable list follows the final order.
    resolveNeighbours(horizontal, vertical);
    applyControlOrder();
    buildAutomatableList();
}

// ---- the filter rule ------------------------------------------------------------------------

bool CZerlaControls::Matches(const CXMLElement& element, const char* attribute, uint32_t code)
{
    // An element without the attribute passes for every plug-in. Otherwise the code's text may
    // stand anywhere in the value, so one attribute can list several codes.
    std::string value;
    if (!element.GetAttribute(attribute, value))
        return true;
    return value.find(ZFourCCToString(code)) != std::string::npos;
}

bool CZerlaControls::passes(const CXMLElement& element) const
{
    return Matches(element, "SubComp", m_SubCompCode) && Matches(element, "Comp", m_CompCode);
}

// ---- kinds ----------------------------------------------------------------------------------------

cCONTROLLER* CZerlaControls::CreateNewController(std::string& typeName)
{
    // On a match, typeName is changed from the layout's type name to the window class name, which
    // the caller then tests. An unknown type leaves it unchanged and returns null.
    for (const Kind& k : kKinds) {
        if (typeName == k.type) {
            typeName = k.windowClass;
            return k.make(typeName);
        }
    }
    return nullptr;
}

// ---- readers ------------------------------------------------------------------------------------------

void CZerlaControls::readToolButtons(const CXMLElement& list)
{
    for (const CXMLElement& e : list.GetChildren("ToolButton")) {
        if (!passes(e))
            continue;
        // Held by a unique_ptr until the list takes over, so an exception while reading does not
        // leak the button.
        auto button = std::make_unique<CButton>("CWndButton");
        button->SetToolButton(true);
        button->SetInstance(m_hPanelInstance);
        std::string type;
        if (e.GetAttribute("type", type)) {
            EToolKind kind = ToolKindFromType(type);
            button->SetToolKind(kind);
            // A layout with this kind of button switches the feature on in the algorithm as a side
            // effect of being read.
            if (kind == eToolUndo2)
                m_pPanelAlgorithm->SetUndo2Active(true);
            button->SetName("ToolButton-" + type);
            button->SetClassText("ToolButton");
        }
        if (CXMLElement textWin = e.GetChild("TextWin")) {
            button->SetShowsText(true);
            if (CXMLElement fc = textWin.GetChild("Font").GetChild("ForeColor")) {
                // White is set beforehand as the fallback for the read below. Channels have 16
                // bits, and the shift keeps the upper 8: 65535 >> 8 is 255.
                RGBColor c{65535, 65535, 65535};
                zrXML::ReadFromXML(fc, c);
                button->SetTextColor(ZRGB(static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                                          static_cast<uint8_t>(c.blue >> 8)));
            }
        }
        // The first caption is the button's text; every caption is kept for
        // the buttons that name the active setup.
        std::vector<CXMLElement> captions = e.GetChildren("TextString");
        if (!captions.empty())
            button->SetText(captions.front().GetText());
        for (const CXMLElement& t : captions)
            button->AddCaption(t.GetText());
        if (CXMLElement r = e.GetChild("ControlRect")) {
            Rect rect;
            zrXML::ReadFromXML(r, rect);
            button->SetControlRect(rect);
        }
        for (const CXMLElement& b : e.GetChild("BitmapList").GetChildren("Bitmap")) {
            const std::string which = b.GetAttribute("Type");
            CZRBitmap image;
            // An image that cannot be read is skipped and the button is kept without it.
            if (!image.ReadFromXML(b))
                continue;
            if (which == "Idle")
                button->SetImage(eImageIdle, image);
            else if (which == "Selected")
                button->SetImage(eImageSelected, image);
        }
        // The rectangle has been read by now, so the window rectangle can be copied from it. Tool
        // buttons take no part in name links and are therefore finished right here rather than at
        // the end of build.
        button->CopyControlRectToWindowRect();
        button->FinishCreate();
        m_ToolButtons.push_back(button.release());
    }
}

void CZerlaControls::readTabOrder(const CXMLElement& list, std::vector<TabOrderEntry>& horizontal,
                                  std::vector<TabOrderEntry>& vertical) const
{
    for (const CXMLElement& ring : list.GetChildren()) {
        const std::string name = ring.GetName();
        std::vector<TabOrderEntry>* into = name == "TabHORIZ" ? &horizontal : name == "TabVERT" ? &vertical : nullptr;
        // A ring is filtered by "SubComp" alone, while each control inside it must pass both
        // codes. Rings of the same direction that pass are joined into one list.
        if (!into || !Matches(ring, "SubComp", m_SubCompCode))
            continue;
        for (const CXMLElement& c : ring.GetChildren("Control")) {
            if (!passes(c))
                continue;
            // Only the name is stored. The id is looked up in resolveNeighbours, since the control
            // list may come after the tab order in the layout.
            TabOrderEntry entry;
            entry.name = c.GetAttribute("Name");
            into->push_back(entry);
        }
    }
}

void CZerlaControls::readControlOrder(const CXMLElement& list)
{
    // Names are collected in layout order without checking that such controls exist;
    // applyControlOrder looks them up later. Several matching orders are appended one after
    // another.
    for (const CXMLElement& order : list.GetChildren("ControlOrder")) {
        if (!Matches(order, "SubComp", m_SubCompCode))
            continue;
        for (const CXMLElement& c : order.GetChildren()) {
            if (c.GetName() == "Control")
                m_ControlOrder.push_back(c.GetAttribute("Name"));
            else if (c.GetName() == "Dummy")
                m_ControlOrder.push_back("Dummy");
        }
    }
}

void CZerlaControls::readControls(const CXMLElement& list, long& nextId)
{
    for (const CXMLElement& e : list.GetChildren("cCONTROLLER")) {
        if (!passes(e))
            continue;
        CXMLElement cls = e.GetChild("Class");
        std::string type;
        // An entry without a class or type is passed over before it uses up an id.
        if (!cls || !cls.GetAttribute("Type", type))
            continue;
        cCONTROLLER* made = nullptr;
        // The plug-in is asked first and can supply its own control for a type. An empty window
        // class means that it declined, and the standard table is tried.
        std::string windowClass = m_pPanelAlgorithm->CreateSpecificControls(type, made);
        if (windowClass.empty()) {
            windowClass = type;
            made = CreateNewController(windowClass);
        }
        // Owns the control until it is filed, so each continue below also deletes it.
        std::unique_ptr<cCONTROLLER> c(made);
        if (!c)
            continue;
        // Templates and entries filed nowhere use up ids as well.
        c->SetControlID(nextId++);
        std::string kind;
        const bool hasKind = cls.GetAttribute("Kind", kind);
        // An entry without "Kind" is a control and "Template" makes it a template; one of any
        // other kind is read and then discarded. If the second of three entries is a template, the
        // ids are 1, 2 and 3, and m_Controls gets 1 and 3.
        const bool isTemplate = hasKind && kind == "Template";
        c->SetInstance(m_hPanelInstance);
        // Templates are read with the last argument false, ordinary controls with true.
        c->ReadFromXML(e, m_pPanelAlgorithm, nullptr, !isTemplate);
        c->CopyControlRectToWindowRect();
        if (!isFileableWindowClass(windowClass))
            continue;
        if (isTemplate)
            m_Templates.push_back(c.release());
        else if (!hasKind)
            m_Controls.push_back(c.release());
    }
}

void CZerlaControls::resolveLinks()
{
    // Runs after all lists are read, so a control may name one that comes later in the layout. An
    // unknown link name is ignored, while an unknown partner name sets the partner to null.
    // Templates are not searched.
    for (cCONTROLLER* c : m_Controls) {
        for (const std::string& name : c->GetLinkedNames())
            if (cCONTROLLER* target = FindControllerByName(name))
                c->AddLinkedController(target);
        if (!c->GetPartnerName().empty())
            c->SetPartner(FindControllerByName(c->GetPartnerName()));
    }
}

// ---- neighbours, order, automation -------------------------------------------------------------------

void CZerlaControls::resolveNeighbours(std::vector<TabOrderEntry>& horizontal, std::vector<TabOrderEntry>& vertical)
{
    for (auto* ring : {&horizontal, &vertical}) {
        for (TabOrderEntry& entry : *ring) {
            const cCONTROLLER* c = FindControllerByName(entry.name);
            // A name without a control gets id 0. Its entry stays in the ring, so the entries
            // beside it have a 0 on that side, which is not written to a control below.
            entry.id = c ? static_cast<int16_t>(c->GetControlID()) : 0;
        }
    }
    // Links are written through the horizontal entries, so the vertical ring takes effect only for
    // controls that are also in the horizontal one.
    if (!horizontal.empty()) {
        linkRing(horizontal, &TabOrderEntry::left, &TabOrderEntry::right);
        if (!vertical.empty()) {
            linkRing(vertical, &TabOrderEntry::up, &TabOrderEntry::down);
            for (const TabOrderEntry& v : vertical) {
                for (TabOrderEntry& h : horizontal) {
                    if (h.id == v.id) {
                        h.up = v.up;
                        h.down = v.down;
                        break;
                    }
                }
            }
        } else {
            // Without a vertical ring, up and down follow the horizontal one: in a ring of 1, 2,
            // 3, control 2 gets left 1, up 1, right 3 and down 3.
            for (TabOrderEntry& h : horizontal) {
                h.down = h.right;
                h.up = h.left;
            }
        }
        for (const TabOrderEntry& h : horizontal) {
            if (h.id <= 0)
                continue;
            for (cCONTROLLER* c : m_Controls) {
                if (c->GetControlID() != h.id)
                    continue;
                // The index is cast to ENeighbours, so the order left, up, right, down must agree
                // with that enumeration's values. An id of 0 is not written and leaves the
                // control's existing neighbour id as it is.
                const int16_t ids[kNumNeighbours] = {h.left, h.up, h.right, h.down};
                for (int n = 0; n < kNumNeighbours; ++n)
                    if (ids[n] > 0)
                        c->SetNeighbourID(static_cast<ENeighbours>(n), ids[n]);
                break;
            }
        }
    }
    // The second stage turns the neighbour ids of all controls into pointers, including controls
    // in neither ring. An id that belongs to no filed control, such as a template's, becomes null.
    std::unordered_map<long, cCONTROLLER*> byId;
    for (cCONTROLLER* c : m_Controls)
        if (c->GetControlID() > 0)
            byId.emplace(c->GetControlID(), c);
    for (cCONTROLLER* c : m_Controls) {
        for (int n = 0; n < kNumNeighbours; ++n) {
            auto it = byId.find(c->GetNeighbourID(static_cast<ENeighbours>(n)));
            c->SetNeighbour(static_cast<ENeighbours>(n), it == byId.end() ? nullptr : it->second);
        }
    }
}

void CZerlaControls::applyControlOrder()
{
    // An order with fewer entries than there are controls is ignored and the reading order stays.
    // "Dummy" entries count too: for five controls, four names and one "Dummy" are enough, and the
    // unnamed control is dropped.
    if (m_ControlOrder.size() < m_Controls.size()) {
        m_ControlOrder.clear();
        return;
    }
    std::map<std::string, cCONTROLLER*> byName;
    for (cCONTROLLER* c : m_Controls)
        byName[c->GetName()] = c; // a later one of the same name wins
    std::vector<cCONTROLLER*> reading;
    // Empties m_Controls so that it can be refilled in the new order, while reading keeps every
    // pointer for the search for dropped controls below.
    reading.swap(m_Controls);
    std::map<cCONTROLLER*, bool> placed;
    for (const std::string& name : m_ControlOrder) {
        if (name == "Dummy") {
            // A placeholder that takes up one position, so the controls after it keep the index
            // the order gives them. Like the real controls, it is owned by m_Controls.
            auto dummy = std::make_unique<cCONTROLLER>("CWndButton");
            dummy->SetName("Dummy");
            dummy->SetInstance(m_hPanelInstance);
            m_Controls.push_back(dummy.release());
            continue;
        }
        auto it = byName.find(name);
        // A name listed twice keeps its first place: the list owns each
        // controller once.
        if (it != byName.end() && !placed[it->second]) {
            placed[it->second] = true;
            m_Controls.push_back(it->second);
        }
    }
    m_ControlOrder.clear();
    // Controls the order left out are kept (others may refer to them), but
    // keyboard selection no longer leads to them.
    for (cCONTROLLER* c : reading)
        if (!placed[c])
            m_Dropped.push_back(c);
    // The dropped controls still exist, but a neighbour pointer to one would let the keyboard
    // reach a control that is no longer in the list, so such pointers become null.
    if (!m_Dropped.empty()) {
        for (cCONTROLLER* c : m_Controls) {
            for (int n = 0; n < kNumNeighbours; ++n) {
                CSelectable* to = c->GetNeighbour(static_cast<ENeighbours>(n));
                for (cCONTROLLER* d : m_Dropped)
                    if (to == d)
                        c->SetNeighbour(static_cast<ENeighbours>(n), nullptr);
            }
        }
    }
}

void CZerlaControls::buildAutomatableList()
{
    // Built from the ordered list, so automatable indices follow the control order and dropped
    // controls have none.
    for (cCONTROLLER* c : m_Controls)
        if (c->IsAutomatable())
            m_Automatable.push_back(c);
}

// ---- access ------------------------------------------------------------------------------------------------

cCONTROLLER* CZerlaControls::GetControl(long index) const
{
    // The sign is tested before the cast, as a negative index would otherwise turn into a huge
    // unsigned one. An index out of range gives null.
    return index >= 0 && static_cast<size_t>(index) < m_Controls.size() ? m_Controls[index] : nullptr;
}

cCONTROLLER* CZerlaControls::GetAutomatableControl(long index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_Automatable.size() ? m_Automatable[index] : nullptr;
}

cCONTROLLER* CZerlaControls::FindControllerByName(const std::string& name) const
{
    // The first control of that name wins. Only m_Controls is searched, so templates, tool buttons
    // and dropped controls are not found.
    for (cCONTROLLER* c : m_Controls)
        if (name == c->GetNamePtr())
            return c;
    return nullptr;
}

void CZerlaControls::SetExecCallBackAll(tExecCallBack callback)
{
    for (cCONTROLLER* c : m_Controls) {
        c->SetExecCallBack(callback);
        // The up to two controllers that a control refers to get the callback too, as they need
        // not be in m_Controls themselves.
        for (int i = 0; i < 2; ++i)
            if (cCONTROLLER* other = c->GetReferredController(i))
                other->SetExecCallBack(callback);
    }
}

void CZerlaControls::UpdateToolbarCaptions()
{
    if (!m_pPanelAlgorithm)
        return;
    // Captions are numbered in layout order: 1 is shown while setup B is active, and 0 otherwise.
    // Only the switch and copy buttons change with the setup.
    const size_t active = m_pPanelAlgorithm->GetActiveSetup() == eSetupB ? 1 : 0;
    for (CButton* b : m_ToolButtons)
        if (b->GetToolKind() == eToolSwitch || b->GetToolKind() == eToolCopy)
            b->ShowCaption(active);
}

sToolOutcome CZerlaControls::PressToolButton(size_t index, CZerlaTool& tool, const sToolRequest& request)
{
    if (index >= m_ToolButtons.size())
        return {eToolResultNoOperation, "No such tool button."};
    sToolOutcome outcome = tool.Press(m_ToolButtons[index]->GetToolKind(), request);
    // Done after the press, because the press may have changed the active setup that the captions
    // name.
    UpdateToolbarCaptions();
    return outcome;
}
