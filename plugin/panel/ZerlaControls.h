// ZerlaControls.h - CZerlaControls, the panel's controller container. Built
// once with the plug-in object from the layout resource ("XGUI" 1000), it
// holds the panel's controllers for the object's whole life: the controls in
// control order (a control's position is its index for TDM automation and
// the exec-callback set-up), the templates, the automatable controls (their
// positions are the media-parameter indexes) and the tool buttons. Windows
// for them come and go with the panel; the controllers stay. The container
// attaches its lists to its algorithm for the panel window (PanelWindow.h),
// which finds them from the algorithm when it opens.
//
// One layout serves every component: an element takes part when the
// algorithm's component code occurs in its SubComp attribute and its host
// process code in its Comp attribute (a missing attribute matches all).
//
// Threads: built on the host thread that creates the plug-in object; after
// that the lists do not change, and the controllers are the ui thread's.
#ifndef K3_PLUGIN_PANEL_ZERLA_CONTROLS_H
#define K3_PLUGIN_PANEL_ZERLA_CONTROLS_H

#include "ControlClasses.h"
#include "ZerlaTool.h"
#include "zrXML.h"

#include <cstdint>
#include <string>
#include <vector>

class cALGORITHM;

// One entry of a tab ring while the neighbours are worked out.
struct TabOrderEntry {
    std::string name;
    int16_t id = 0;
    int16_t left = 0, up = 0, right = 0, down = 0;
};

class CZerlaControls {
public:
    // Reads the layout resource of `instance` for `algorithm` (not owned;
    // it outlives the container). A missing or malformed layout leaves every
    // list empty (GetLayoutError says why): the plug-in still processes, it
    // only has no panel controls. [host thread, creating the plug-in object]
    CZerlaControls(HINSTANCE instance, cALGORITHM* algorithm);
    // The same from a layout document at hand.
    CZerlaControls(HINSTANCE instance, cALGORITHM* algorithm, const CXMLElement& layout);
    virtual ~CZerlaControls();
    CZerlaControls(const CZerlaControls&) = delete;
    CZerlaControls& operator=(const CZerlaControls&) = delete;

    // The control for a layout type name ("Slider", "Toggle", ...), made
    // from its window class name, which replaces `typeName`. Null, and the
    // name unchanged, for a type outside the kind table (exact and
    // case-sensitive).
    static cCONTROLLER* CreateNewController(std::string& typeName);
    // The filter rule: true when `element` has no `attribute`, or when the
    // four characters of `code` occur in its value (no splitting at commas).
    static bool Matches(const CXMLElement& element, const char* attribute, uint32_t code);

    const std::vector<cCONTROLLER*>& GetControls() const { return m_Controls; }
    const std::vector<cCONTROLLER*>& GetTemplates() const { return m_Templates; }
    const std::vector<cCONTROLLER*>& GetAutomatable() const { return m_Automatable; }
    const std::vector<CButton*>& GetToolButtons() const { return m_ToolButtons; }
    // Used while the layout is read; empty afterwards.
    const std::vector<std::string>& GetControlOrder() const { return m_ControlOrder; }
    // By index; null outside the list.
    cCONTROLLER* GetControl(long index) const;
    cCONTROLLER* GetAutomatableControl(long index) const;
    // The first control of that name in the controls list, or null.
    cCONTROLLER* FindControllerByName(const std::string& name) const;
    const std::string& GetLayoutError() const { return m_LayoutError; }

    // Gives every control, and the controllers each one refers to (its
    // partner and first linked controller), the host's exec callback.
    void SetExecCallBackAll(tExecCallBack callback);
    // The setup switch and the copy button show the captions of the active
    // setup (" Setup A " / " A->B " for A, the second ones for B).
    void UpdateToolbarCaptions();
    // Runs tool button `index`'s operation through `tool`, then brings the
    // captions up to date. An index outside the list does nothing.
    sToolOutcome PressToolButton(size_t index, CZerlaTool& tool, const sToolRequest& request = sToolRequest());

private:
    void build(const CXMLElement& root);
    bool passes(const CXMLElement& element) const;
    void readToolButtons(const CXMLElement& list);
    void readTabOrder(const CXMLElement& list, std::vector<TabOrderEntry>& horizontal,
                      std::vector<TabOrderEntry>& vertical) const;
    void readControlOrder(const CXMLElement& list);
    void readControls(const CXMLElement& list, long& nextId);
    void resolveLinks();
    void resolveNeighbours(std::vector<TabOrderEntry>& horizontal, std::vector<TabOrderEntry>& vertical);
    void applyControlOrder();
    void buildAutomatableList();

    HINSTANCE m_hPanelInstance;
    cALGORITHM* m_pPanelAlgorithm;
    uint32_t m_SubCompCode = 0;
    uint32_t m_CompCode = 0;

    std::vector<cCONTROLLER*> m_Controls;    // owned
    std::vector<cCONTROLLER*> m_Templates;   // owned
    std::vector<cCONTROLLER*> m_Automatable; // into m_Controls
    std::vector<CButton*> m_ToolButtons;     // owned
    std::vector<std::string> m_ControlOrder;
    // Controls the control order left out: kept until destruction, since
    // other controllers may still refer to them.
    std::vector<cCONTROLLER*> m_Dropped;
    std::string m_LayoutError;
};

#endif // K3_PLUGIN_PANEL_ZERLA_CONTROLS_H
