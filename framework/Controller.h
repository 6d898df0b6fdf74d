// Controller.h - cCONTROLLER, the framework's panel control: its identity
// (name, control id, rectangles), the parameters it shows and drives with
// the gestures bound to each, its images and flags, keyboard selection (it
// is a CSelectable) and the hooks automation uses. The control classes of
// ControlClasses.h derive from it.
//
// The mouse and key operations work on points and keys in panel pixels and
// answer the coefficient buffer of the change they made (null when nothing
// changed); the caller sends and frees it. They need no window: the panel
// window's layer feeds them its events.
//
// Threads: ui thread, except SetControllerValue (see there). Setting the
// automation hooks belongs to the host's set-up, before the panel is used.
#ifndef K3_FRAMEWORK_CONTROLLER_H
#define K3_FRAMEWORK_CONTROLLER_H

#include "ControlTypes.h"
#include "Selectable.h"
#include "TransferBuffer.h"
#include "XMLable.h"
#include "ZerlaHelpers.h"
#include "zrXML.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class cALGORITHM;

// A bitmap of the plug-in module named by its resource type ("PICT" or
// "cicn", both plain bitmaps here) and id. Loading it is the window layer's.
class CZRBitmap {
public:
    CZRBitmap() = default;
    CZRBitmap(std::string resType, long resId) : m_ResType(std::move(resType)), m_ResId(resId) {}

    bool IsSet() const { return m_ResId != 0; }
    const std::string& GetResType() const { return m_ResType; }
    long GetResID() const { return m_ResId; }
    // Reads a Bitmap element's ResType and ResID (texts trimmed, the id
    // decimal). False, and nothing kept, when the id is missing or no number.
    bool ReadFromXML(const CXMLElement& bitmap);
    bool operator==(const CZRBitmap&) const = default;

private:
    std::string m_ResType;
    long m_ResId = 0;
};

// The images of a control: its own, and one per selection state.
enum EControlImage : int32_t {
    eImageShadow = 0,
    eImageBackGround,
    eImageForeGround,
    eImageValue,
    eImageIdle,
    eImageAutomated,
    eImageSelected,
    eImageActive,
    eNumControlImages
};

enum EControlDirection : int32_t {
    eDirectionNone = 0,
    eDirectionVertical,
    eDirectionHorizontal,
    eDirectionOmni,
    eDirectionToggle,
};

enum EControlFlag : int32_t {
    eControlFlagAutomatable = 0,
    eControlFlagReceiveTextEntry,          // "ReciveTextEntery" in layouts
    eControlFlagSliderCopyFromBackground,  // "slider_copy_from_background"
    eControlFlagNotSaveable,
    eNumControlFlags
};

// A gesture a parameter is registered for.
enum ERegisterType : int32_t {
    eRegisterNone = 0,
    eRegisterMouseVertical,
    eRegisterMouseHorizontal,
    eRegisterOptionReset,
    eRegisterMouseDown,
    eRegisterMouseUp,
};
// Gesture modifiers ("Modifiers" attribute).
enum : uint32_t {
    kGestureModNone = 0,
    kGestureModCommand = 1u << 0,
};

struct sRegistration {
    ERegisterType type = eRegisterNone;
    uint32_t modifiers = kGestureModNone;
    bool operator==(const sRegistration&) const = default;
};

// Where and how a parameter's value text is drawn (a TextWin element).
struct sValueTextWin {
    bool present = false;
    std::string type; // "Value"
    bool hasColor = false;
    COLORREF color = 0;
    bool hasRect = false;
    Rect rect;
};

// One parameter a control shows or drives (a Param element).
class CParamData {
public:
    std::string name;
    short param = -1;          // index in the algorithm's parameters; -1 when unbound
    bool updateGraphics = false;
    std::vector<sRegistration> registrations;
    sValueTextWin valueText;
    bool algBitmap = false;    // shows the image the algorithm chose ("AlgBitmap")

    // True when the parameter answers `type` with exactly these modifiers.
    bool Registers(ERegisterType type, uint32_t modifiers) const;
};

// Automation callback: (event, context a, context b, value) -> 0. Events:
enum : long {
    kAutoEventValueChanged = 16, // the user changed the value (value: the lead state)
    kAutoEventGrab = 17,         // the user took hold of the control
    kAutoEventRelease = 18,      // the user let go
};
using tAutoCallBack = long (*)(long event, intptr_t a, intptr_t b, long value);
// The host's exec callback, kept for the host's own calls.
using tExecCallBack = long (*)(long selector, intptr_t context, intptr_t argument);

// A drag over this many pixels sweeps a parameter's whole state range (ten
// times as far in fine mode); sliders use the length of their track instead.
constexpr long kDragPixelsPerRange = 200;
// A key press steps the lead parameter by one state, or by this many with Shift.
constexpr long kKeyBigStep = 10;

class cCONTROLLER : public CSelectable, public CXMLable {
public:
    explicit cCONTROLLER(const std::string& windowClass);
    cCONTROLLER(const cCONTROLLER&) = default;
    cCONTROLLER& operator=(const cCONTROLLER&) = default;
    ~cCONTROLLER() override;

    // ---- identity ----
    const std::string& GetWindowClassName() const { return m_WindowClass; }
    const char* GetNamePtr() const { return m_Name.c_str(); }
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetClassText() const { return m_ClassText; }
    void SetClassText(const std::string& text) { m_ClassText = text; }
    // 1-based creation number within the panel; 0 for none.
    long GetControlID() const { return m_ControlID; }
    void SetControlID(long id) { m_ControlID = id; }

    const Rect& GetControlRect() const { return m_ControlRect; }
    void SetControlRect(const Rect& r) { m_ControlRect = r; }
    const Rect& GetGeneralRect1() const { return m_GeneralRect1; }
    const Rect& GetGeneralRect2() const { return m_GeneralRect2; }
    const RECT& GetWindowRect() const { return m_WindowRect; }
    void SetWindowRect(const RECT& r) { m_WindowRect = r; }
    // The window rectangle becomes the control rectangle (left, top, right, bottom).
    void CopyControlRectToWindowRect();
    const Rect& GetAllowedRect() const { return m_AllowedRect; }

    long GetMaxSelectionLevel() const { return m_MaxSelectionLevel; }
    EControlDirection GetDirection() const { return m_Direction; }
    // Short names: (NumChars, text as the layout holds it).
    const std::vector<std::pair<long, std::string>>& GetShortNames() const { return m_ShortNames; }

    // ---- keyboard links ----
    int16_t GetNeighbourID(ENeighbours which) const;
    void SetNeighbourID(ENeighbours which, int16_t id);
    const std::vector<std::string>& GetLinkedNames() const { return m_LinkedNames; }
    const std::vector<cCONTROLLER*>& GetLinkedControllers() const { return m_Linked; }
    void AddLinkedController(cCONTROLLER* c) { m_Linked.push_back(c); }
    const std::string& GetPartnerName() const { return m_PartnerName; }
    cCONTROLLER* GetPartner() const { return m_pPartner; }
    void SetPartner(cCONTROLLER* c) { m_pPartner = c; }
    // The two controllers this one refers to: 0 the partner, 1 the first
    // linked controller; null where there is none.
    cCONTROLLER* GetReferredController(int which) const;

    // ---- flags, images, text ----
    bool GetControlFlag(EControlFlag flag) const;
    void SetControlFlag(EControlFlag flag, bool on) { SetControlFlagSelf(flag, on); }
    // The automatable mark: read from the Automatable flag; automation sets it
    // to whether it gave a callback.
    bool IsAutomatable() const { return GetControlFlag(eControlFlagAutomatable); }
    void SetAutomatable(bool on) { SetControlFlag(eControlFlagAutomatable, on); }
    const CZRBitmap& GetImage(EControlImage which) const;
    void SetImage(EControlImage which, const CZRBitmap& image);
    bool ShowsText() const { return m_ShowsText; }
    void SetShowsText(bool on) { m_ShowsText = on; }
    const std::string& GetText() const { return m_Text; }
    void SetText(const std::string& text) { m_Text = text; }
    bool HasTextColor() const { return m_HasTextColor; }
    COLORREF GetTextColor() const { return m_TextColor; }

    // ---- parameters ----
    std::vector<CParamData>& GetParamDataVec() { return m_Params; }
    const std::vector<CParamData>& GetParamDataVec() const { return m_Params; }
    // The lead parameter (the first Param): its index, -1 when none.
    short GetLeadParam() const;
    // The parameter a gesture with these modifiers drives: the first one
    // registered for exactly that; -1 when none.
    short GetParamForGesture(ERegisterType type, uint32_t modifiers) const;
    cALGORITHM* GetAlgorithm() const { return m_pAlgorithm; }

    // Reads the control's entry (a cCONTROLLER element): name, class text and
    // shadow image, selection levels, direction, short names, rectangles,
    // flags, images, parameters with gestures and value texts, links, then
    // the class's own part (ReadFromXMLSelf). With `bindParameters` each
    // parameter name is looked up in `algorithm` (templates are read without).
    // False when something was malformed or a name matched no parameter; what
    // could be read is kept and the controller stays usable. [creating thread]
    bool ReadFromXML(const CXMLElement& entry, cALGORITHM* algorithm, tExecCallBack callback, bool bindParameters);
    bool FinishCreate() { return FinishCreateSelf(); }

    // ---- what the control shows ----
    long GetState() const { return m_State; }
    const std::string& GetValueText() const { return m_ValueText; }
    bool IsRedrawPending() const { return m_RedrawPending; }

    // Sets the lead parameter's state through the algorithm (limited to its
    // range there); answers the coefficient buffer (the caller sends and
    // frees it), null without a lead parameter. Host automation calls this,
    // from its own thread or the streaming thread: it touches nothing of the
    // controller, does not call the automation callback back, and the
    // display follows at the next RefreshDisplay (the algorithm marks the
    // parameter for redrawing).
    BUFFER_HEADER* SetControllerValue(long state) { return SetControllerValueSelf(state); }
    // Shows the lead parameter's state as the algorithm holds it now. [ui thread]
    void RefreshDisplay();

    // ---- user input (model form) ----
    // A press: with Option, every parameter registered for "OptionReset"
    // returns to its default state; otherwise a drag starts (the modifiers of
    // the press choose the gestures for the whole drag) and parameters
    // registered for "MouseDown" are clicked.
    BUFFER_HEADER* MouseDown(POINT p, const CKeyBoardModifiers& m) { return MouseDownSelf(p, m); }
    // During a drag: moving up by N pixels adds N * (states - 1) / range to
    // each "MouseVertical" parameter's state at the press, moving right does
    // the same for "MouseHorizontal" (range: kDragPixelsPerRange, the
    // slider's track, ten times either in fine mode; truncated toward zero).
    BUFFER_HEADER* MouseMove(POINT p, const CKeyBoardModifiers& m) { return MouseMoveSelf(p, m); }
    // Ends a drag; a release inside the control clicks "MouseUp" parameters.
    BUFFER_HEADER* MouseUp(POINT p, const CKeyBoardModifiers& m) { return MouseUpSelf(p, m); }
    // On a selected control: Up/Right step the lead parameter up, Down/Left
    // down (kKeyBigStep with Shift); Space and Return click a toggling one.
    BUFFER_HEADER* KeyDown(long key, const CKeyBoardModifiers& m) { return KeyDownSelf(key, m); }
    BUFFER_HEADER* KeyUp(long key, const CKeyBoardModifiers& m) { return KeyUpSelf(key, m); }
    // Typed entry: the text is a real-world value of the lead parameter. Null
    // and no change when the control takes no typed entry or the text is no
    // number.
    BUFFER_HEADER* EnterText(const std::string& text) { return EnterTextSelf(text); }

    // ---- automation hooks ----
    void SetAutoCallBack(tAutoCallBack callback, intptr_t a, intptr_t b);
    tAutoCallBack GetAutoCallBack() const { return m_AutoCallBack; }
    intptr_t GetAutoCallBackA() const { return m_AutoA; }
    intptr_t GetAutoCallBackB() const { return m_AutoB; }
    void SetAutomated(bool on) { m_Automated = on; }
    bool IsAutomated() const { return m_Automated; }
    void SetExecCallBack(tExecCallBack callback) { m_ExecCallBack = callback; }
    tExecCallBack GetExecCallBack() const { return m_ExecCallBack; }
    // Writes the lead parameter's number of states (1001 for a continuous
    // parameter, 0 without a lead) to `info` when given; answers 1 when the
    // control is marked automatable, else 0.
    long GetControlAutomationInfo(long* info) const;
    // The control's name for a display of `capacity` bytes: the longest short
    // name whose NumChars fits capacity - 1, cut to its NumChars, else the
    // control's name cut to capacity - 1; always terminated. Answers the
    // characters written (0 for a null buffer or a capacity below 1).
    long GetControlNameOfLength(long capacity, char* out) const;
    bool GetDisableMode() const { return m_DisableMode; }
    void SetDisableMode(bool on) { m_DisableMode = on; }
    void SetInstance(HINSTANCE instance) { m_hInstance = instance; }
    HINSTANCE GetInstance() const { return m_hInstance; }

    // ---- window ----
    // The control's window as a child of the panel window `parent`, at its
    // window rectangle (PanelWindow.h); false when it gets none (no area, or
    // the framework's window classes are not registered).
    bool CreateGUI(HWND parent) { return CreateGUISelf(parent); }
    void DestroyGUI() { DestroyGUISelf(); }
    bool HasGUI() const { return m_HasGUI; }
    HWND GetParentWindow() const { return m_hParent; }
    HWND GetWindow() const { return m_hWnd.handle; }

    // ---- the table of virtual operations, continued from CSelectable, in
    // the order callers outside this build rely on ----
protected:
    // Completes the controller after reading: selection range 0..MaxSelection.
    virtual bool FinishCreateSelf();
    // The class's own part of its entry; the plain controller has none.
    virtual bool ReadFromXMLSelf(const CXMLElement& entry, cALGORITHM* algorithm);

public:
    // Has the control's window and its value text repainted (with a window);
    // clears the redraw mark.
    virtual void DrawCntrl(bool erase);
    virtual void DrawCntrl();
    // A state change from the algorithm: keeps the state and the value text
    // and marks the control for redrawing.
    virtual void UpdateDisplay(long state);
    // Shows `state` without telling the algorithm.
    virtual void SetState(long state);

protected:
    virtual void SetStateSelf(long state);

public:
    virtual void SetTextColor(unsigned long color);
    // Draws the value text into `where` (with a window).
    virtual void DisplayText(RECT where);

protected:
    virtual BUFFER_HEADER* MouseDownSelf(POINT p, const CKeyBoardModifiers& m);
    virtual BUFFER_HEADER* MouseMoveSelf(POINT p, const CKeyBoardModifiers& m);
    virtual BUFFER_HEADER* MouseUpSelf(POINT p, const CKeyBoardModifiers& m);
    virtual BUFFER_HEADER* KeyDownSelf(long key, const CKeyBoardModifiers& m);
    virtual BUFFER_HEADER* KeyUpSelf(long key, const CKeyBoardModifiers& m);

public:
    // Typed entry is possible: flag "ReciveTextEntery" and a bound lead.
    virtual bool CanEnterText() const;

protected:
    virtual BUFFER_HEADER* EnterTextSelf(const std::string& text);

public:
    // The area the control may draw and drag in.
    virtual void SetAllowedRect(const Rect& r);

protected:
    virtual BUFFER_HEADER* SetControllerValueSelf(long state);
    virtual void SetControlFlagSelf(EControlFlag flag, bool on);
    virtual bool CreateGUISelf(HWND parent);
    virtual void DestroyGUISelf();

    // Selectable answers from the window rectangle.
    bool IsPointInsideSelf(POINT p) const override;
    bool DoYouIntersectSelf(const RECT& r) const override;

public:
    // CXMLable: the entry without an algorithm to bind to (or with the one
    // read before), and the entry written back.
    bool ReadFromXML(const CXMLElement& element) override;
    void WriteToXML(std::string& out) const override;

protected:
    // Sets one parameter as the user's gesture does: through the algorithm,
    // then shows it and, for the lead, tells automation. Answers the buffer.
    BUFFER_HEADER* userSetState(const CParamData& data, long state);
    // A click on a parameter: a toggle steps to its next state (wrapping);
    // any other parameter has its state set again, which the algorithm sees
    // as a change (a meter click resets the meters).
    BUFFER_HEADER* clickParam(const CParamData& data);
    // Resets every parameter registered for "OptionReset".
    BUFFER_HEADER* resetParams();
    // Keeps the later buffer; an earlier one is sent and freed here, so a
    // gesture that changes several parameters answers one buffer.
    BUFFER_HEADER* chainBuffers(BUFFER_HEADER* earlier, BUFFER_HEADER* later);
    void notifyAutomation(long event, long value);
    long paramState(short param) const;
    long paramNumStates(short param) const;
    static uint32_t gestureModifiers(const CKeyBoardModifiers& m);
    bool hasDragGesture() const;
    // The state change for a drag of `pixels` on a parameter with `states` states.
    long dragSteps(long pixels, long states) const;

    struct sDrag {
        bool active = false;
        POINT start;
        uint32_t modifiers = kGestureModNone;
        std::vector<long> startStates; // per CParamData
    };

    std::string m_WindowClass;
    std::string m_Name;
    std::string m_ClassText;
    long m_ControlID = 0;
    Rect m_ControlRect;
    Rect m_GeneralRect1;
    Rect m_GeneralRect2;
    Rect m_AllowedRect;
    RECT m_WindowRect;
    long m_MaxSelectionLevel = 0;
    EControlDirection m_Direction = eDirectionNone;
    std::vector<std::pair<long, std::string>> m_ShortNames;
    int16_t m_NeighbourIDs[kNumNeighbours] = {0, 0, 0, 0};
    std::vector<std::string> m_LinkedNames;
    std::vector<cCONTROLLER*> m_Linked; // not owned
    std::string m_PartnerName;
    cCONTROLLER* m_pPartner = nullptr;  // not owned
    bool m_Flags[eNumControlFlags] = {};
    CZRBitmap m_Images[eNumControlImages];
    bool m_ShowsText = false;
    std::string m_Text;
    bool m_HasTextColor = false;
    COLORREF m_TextColor = 0;
    std::vector<CParamData> m_Params;
    cALGORITHM* m_pAlgorithm = nullptr; // not owned
    long m_State = 0;
    std::string m_ValueText;
    bool m_RedrawPending = false;
    long m_DragRangePixels = kDragPixelsPerRange;
    sDrag m_Drag;
    tAutoCallBack m_AutoCallBack = nullptr;
    intptr_t m_AutoA = 0;
    intptr_t m_AutoB = 0;
    bool m_Automated = false;
    tExecCallBack m_ExecCallBack = nullptr;
    bool m_DisableMode = false;
    HINSTANCE m_hInstance = nullptr;
    HWND m_hParent = nullptr;
    // The control's window. A copy of the controller has no window of its
    // own: the window's messages reach the original only.
    struct sOwnWindow {
        HWND handle = nullptr;
        sOwnWindow() = default;
        sOwnWindow(const sOwnWindow&) {}
        sOwnWindow& operator=(const sOwnWindow&) { return *this; }
        explicit operator bool() const { return handle != nullptr; }
    } m_hWnd;
    bool m_HasGUI = false;
};

#endif // K3_FRAMEWORK_CONTROLLER_H
