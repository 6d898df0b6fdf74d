// ControlClasses.h - the framework's control classes, each a cCONTROLLER
// made from its window class name: buttons (text knobs and tool buttons),
// toggles and popups, sliders, the stereo graph, meters, markers, radio
// buttons, multi-field buttons and LRB controls. They add what their kind
// shows and a few operations; drawing belongs to the window layer, so the
// drawing operations here do nothing without one.
//
// All classes copy and assign memberwise. Threads: ui thread.
#ifndef K3_FRAMEWORK_CONTROL_CLASSES_H
#define K3_FRAMEWORK_CONTROL_CLASSES_H

#include "Controller.h"

#include <cstdint>
#include <string>
#include <vector>

// What a tool button does when pressed (its layout "type").
enum EToolKind : int32_t {
    eToolNone = 0,
    eToolUndo = 1,
    eToolSwitch = 2,
    eToolCopy = 3,
    eToolLoad = 4,
    eToolSave = 5,
    eToolHelp = 6,
    eToolAbout = 7,
    eToolOther = 8,
    eToolUndo2 = 9,
};
// The kind a tool button's "type" text names (eToolOther for any other text).
EToolKind ToolKindFromType(const std::string& type);

// A text knob ("TextKnob") and every tool button.
class CButton : public cCONTROLLER {
public:
    explicit CButton(const std::string& windowClass) : cCONTROLLER(windowClass) {}

    bool IsToolButton() const { return m_IsToolButton; }
    void SetToolButton(bool on) { m_IsToolButton = on; }
    int32_t GetToolKind() const { return m_ToolKind; }
    void SetToolKind(int32_t kind) { m_ToolKind = kind; }
    // The captions a tool button can show, one per setup where it has two
    // (" Setup A " / " Setup B "); the first is its text at creation.
    const std::vector<std::string>& GetCaptions() const { return m_Captions; }
    void AddCaption(const std::string& caption) { m_Captions.push_back(caption); }
    // Shows caption `index` (the last one when there are fewer); false
    // without captions.
    bool ShowCaption(size_t index);

    void UpdateDisplay(long state) override;

protected:
    // A tool button is never selected by the keyboard.
    bool CanDoSelectionSelf(long level) const override;
    bool IsStrictSelectSelf() const override { return true; }

    bool m_IsToolButton = false;
    int32_t m_ToolKind = eToolNone;
    std::vector<std::string> m_Captions;
};

// "Reset": releasing it over the control returns its parameters to their
// default states.
class CToolReset : public CButton {
public:
    explicit CToolReset(const std::string& windowClass) : CButton(windowClass) {}

protected:
    BUFFER_HEADER* MouseUpSelf(POINT p, const CKeyBoardModifiers& m) override;
};

// "Timer": a text display with a block of the algorithm's bytes behind it.
class CDigitDisplay : public CButton {
public:
    explicit CDigitDisplay(const std::string& windowClass) : CButton(windowClass) {}
    const std::string& GetDisplayText() const { return m_DisplayText; }
    uint8_t* GetBlock() { return m_Block; }
    static constexpr size_t kBlockSize = 40;

    void UpdateDisplay(long state) override;

protected:
    std::string m_DisplayText;
    uint8_t m_Block[kBlockSize] = {};
};

// "MFTextKnob": a button of several fields, some of which may be selected.
class CMultiFieldButton : public cCONTROLLER {
public:
    explicit CMultiFieldButton(const std::string& windowClass) : cCONTROLLER(windowClass) {}

    long GetNumFields() const { return m_NumFields; }
    // Fields at or beyond the new count drop out of the selection.
    void SetNumFields(long count);
    // Adds field `index` to the selection; false outside 0..count-1.
    bool SelectField(long index);
    void ClearFieldSelection() { m_SelectedFields.clear(); }
    const std::vector<long>& GetSelectedFields() const { return m_SelectedFields; }
    bool AreAllFieldsSelected() const { return m_SelectedFields.size() == static_cast<size_t>(m_NumFields); }

protected:
    // Losing the selection drops the field selection as well.
    void SetSelectionSelf(long level) override;
    // Reads the field count from a FieldCount child, when present.
    bool ReadFromXMLSelf(const CXMLElement& entry, cALGORITHM* algorithm) override;

    bool m_EditingField = false;
    bool m_WrapFields = false;
    long m_ActiveField = 0;
    long m_FieldWidth = 0;
    CZRBitmap m_FieldImage;
    long m_FieldImageWidth = 0;
    long m_FieldImageHeight = 0;
    std::string m_FieldText;
    std::vector<long> m_SelectedFields;
    long m_NumFields = 0;
};

// "Toggle": steps its parameter on a click; shows the value text or the
// algorithm's image.
class CToggle : public cCONTROLLER {
public:
    explicit CToggle(const std::string& windowClass) : cCONTROLLER(windowClass) {}

    struct sMouseRecord {
        int32_t x = 0;
        int32_t y = 0;
        bool mouseDown = false;
        int32_t clicks = 0;
    };
    void SetMouseDown(bool down) { m_Mouse.mouseDown = down; }
    bool IsMouseDown() const { return m_Mouse.mouseDown; }
    const sMouseRecord& GetMouseRecord() const { return m_Mouse; }
    const std::string& GetToggleText() const { return m_ToggleText; }
    bool ShowsValueText() const { return m_ShowsValueText; }
    bool ShowsAlgBitmap() const { return m_ShowsAlgBitmap; }

    void UpdateDisplay(long state) override;

protected:
    bool IsStrictSelectSelf() const override { return true; }
    bool ReadFromXMLSelf(const CXMLElement& entry, cALGORITHM* algorithm) override;
    BUFFER_HEADER* MouseDownSelf(POINT p, const CKeyBoardModifiers& m) override;
    BUFFER_HEADER* MouseUpSelf(POINT p, const CKeyBoardModifiers& m) override;

public:
    // Posts a message to the control's window; false without one.
    virtual bool PostMessageA(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    std::string m_ToggleText;
    bool m_ShowsValueText = false;
    bool m_ShowsAlgBitmap = false;
    bool m_Latching = false;
    sMouseRecord m_Mouse;
};

// "Popup": a toggle whose states are listed as items (text and image).
class CPopup : public CToggle {
public:
    explicit CPopup(const std::string& windowClass) : CToggle(windowClass) {}

    struct sItem {
        std::string text;
        CZRBitmap image;
    };
    void AddItem(const std::string& text, const CZRBitmap& image = CZRBitmap()) { m_Items.push_back({text, image}); }
    size_t GetItemCount() const { return m_Items.size(); }
    // Item min(index, count - 1); a negative index gives the first item, an
    // empty list an empty text or image.
    std::string GetText(long index) const;
    CZRBitmap GetBitmap(long index) const;
    // Chooses item `index` as the lead parameter's state (a menu choice).
    BUFFER_HEADER* ChooseItem(long index);

protected:
    // Without items of its own the popup lists the lead parameter's states
    // by their display texts.
    bool ReadFromXMLSelf(const CXMLElement& entry, cALGORITHM* algorithm) override;

    bool m_MenuOpen = false;
    bool m_CheckMarks = false;
    bool m_ShowImages = false;
    long m_MenuLeft = 0;
    long m_MenuTop = 0;
    long m_ItemHeight = 0;
    long m_ChosenItem = 0;
    std::vector<sItem> m_Items;
};

// "Slider": a knob on a track (general rectangle 1). A drag along the track
// sweeps the parameter's range over the track's length.
class CSlider : public cCONTROLLER {
public:
    explicit CSlider(const std::string& windowClass) : cCONTROLLER(windowClass) {}
    using cCONTROLLER::DisplayText;

    // The track's length in pixels (along the slider's direction).
    long GetTrackLength() const { return m_TrackLength; }
    // The knob's offset along the track for the state shown: 0 at the low end
    // (bottom of a vertical slider, left of a horizontal one).
    long GetKnobOffset() const { return m_KnobOffset; }

    void SetState(long state) override;

protected:
    bool FinishCreateSelf() override;

public:
    // Drawing, done by the window layer; nothing to draw without a dc.
    virtual void DrawKnob(HDC dc, long x, long y);
    virtual void DisplayText(HDC dc, RECT where);

protected:
    CZRBitmap m_KnobImage;
    long m_TrackLength = 0;
    long m_KnobOffset = 0;
};

// "Marker": a point of a graph, with its index among the graph's vertices.
class CMarker : public cCONTROLLER {
public:
    explicit CMarker(const std::string& windowClass) : cCONTROLLER(windowClass) {}
    void SetVerticesIndex(long index) { m_VerticesIndex = index; }
    long GetVerticesIndex() const { return m_VerticesIndex; }

protected:
    CZRBitmap m_MarkerImage;
    CZRBitmap m_MarkerSelectedImage;
    long m_VerticesIndex = 0;
};

// "OffScreenGraph": the stereo graph. Drags start only inside its inner
// area (general rectangle 1). While it has a window its region is that
// inner area (panel coordinates), made with the window and deleted with it
// unless it was given one. Copies share the region handle.
class COSGraph : public cCONTROLLER {
public:
    explicit COSGraph(const std::string& windowClass) : cCONTROLLER(windowClass) {}
    void SetRgn(HRGN region) { m_Rgn = region; }
    HRGN GetRgn() const { return m_Rgn; }

protected:
    BUFFER_HEADER* MouseDownSelf(POINT p, const CKeyBoardModifiers& m) override;
    bool CreateGUISelf(HWND parent) override;
    void DestroyGUISelf() override;

public:
    // The stereo graph has no vertices of its own: a double click changes
    // nothing and there is nothing to delete.
    virtual BUFFER_HEADER* MouseDoubleClickSelf(POINT p, const CKeyBoardModifiers& m);
    virtual long DeleteSelectedVertices();

protected:
    HRGN m_Rgn = nullptr;    // shared, not owned
    HRGN m_MadeRgn = nullptr; // the one made with the window, deleted with it
};

// "VU": a meter bar (state 0..1000 from the bottom of its rectangle) with
// the held value as text.
class CVuMeter : public cCONTROLLER {
public:
    explicit CVuMeter(const std::string& windowClass) : cCONTROLLER(windowClass) {}
    // The bar's height in pixels for the state shown.
    long GetBarHeight() const;
};

// "RadioButton": its rectangle split into one cell per state of the lead
// parameter, along its direction; a press chooses the cell under it.
class CRadioButton : public cCONTROLLER {
public:
    explicit CRadioButton(const std::string& windowClass) : cCONTROLLER(windowClass) {}
    long GetRadioValue() const { return m_RadioValue; }

protected:
    BUFFER_HEADER* MouseDownSelf(POINT p, const CKeyBoardModifiers& m) override;

public:
    virtual void UpdateRadioValue(long value);
    // The cell under `p`, or -1 outside the control.
    virtual long GetCursorRadioValue(POINT p) const;

protected:
    long m_RadioValue = 0;
};

// "LRB": a left/right/both selector drawn from six images.
class CLRB : public cCONTROLLER {
public:
    explicit CLRB(const std::string& windowClass) : cCONTROLLER(windowClass) {}
    static constexpr int kNumImages = 6;

protected:
    // Moving the mouse over it does nothing.
    BUFFER_HEADER* MouseMoveSelf(POINT p, const CKeyBoardModifiers& m) override;

    CZRBitmap m_LRBImages[kNumImages];
    std::vector<long> m_List;
};

#endif // K3_FRAMEWORK_CONTROL_CLASSES_H
