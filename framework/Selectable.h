// Selectable.h - keyboard selection on the panel: the modifier keys
// (CKeyBoardModifiers and its PC form), the selectable element with its four
// neighbours and selection levels (CSelectable), and the root of selection
// that walks the neighbour links (CSelectableHome; the property page is one).
//
// Threads: ui thread only; nothing here locks.
#ifndef K3_FRAMEWORK_SELECTABLE_H
#define K3_FRAMEWORK_SELECTABLE_H

#include "ControlTypes.h"

#include <cstdint>

// Neighbour slots: left and right are the previous and next element of the
// horizontal tab ring, up and down those of the vertical ring.
enum ENeighbours : int32_t {
    eNeighbourLeft = 0,
    eNeighbourUp = 1,
    eNeighbourRight = 2,
    eNeighbourDown = 3,
};
constexpr int kNumNeighbours = 4;

// Bits of a PC keyboard state word.
enum : uint32_t {
    kModShift = 1u << 0,
    kModControl = 1u << 1,
    kModAlt = 1u << 2,
};

class CKeyBoardModifiers {
public:
    virtual ~CKeyBoardModifiers() = default;

    // Brings the modifier state up to date and answers its bits.
    uint32_t ReadKeyBoard() { return ReadKeyBoardSelf(); }
    uint32_t GetBits() const { return GetBitsSelf(); }

    bool IsShift() const { return (GetBits() & kModShift) != 0; }
    // The framework's "Command" modifier; on a PC the Control key.
    bool IsCommand() const { return (GetBits() & kModControl) != 0; }
    // The framework's "Option" modifier; on a PC the Alt key.
    bool IsOption() const { return (GetBits() & kModAlt) != 0; }

protected:
    virtual uint32_t ReadKeyBoardSelf() = 0;
    virtual uint32_t GetBitsSelf() const = 0;
};

// The PC form: one 32-bit state word of kMod* bits. The window layer fills it
// from the key flags of the message being handled; ReadKeyBoardSelf answers
// what it holds.
class CPCKeyBoardModifiers : public CKeyBoardModifiers {
public:
    explicit CPCKeyBoardModifiers(uint32_t state = 0) : m_State(state) {}
    CPCKeyBoardModifiers(const CPCKeyBoardModifiers&) = default;
    CPCKeyBoardModifiers& operator=(const CPCKeyBoardModifiers&) = default;

    void SetState(uint32_t state) { m_State = state; }

protected:
    uint32_t ReadKeyBoardSelf() override { return m_State; }
    uint32_t GetBitsSelf() const override { return m_State; }

private:
    uint32_t m_State;
};

// Selection modes: in fine mode a drag needs ten times the distance for the
// same change.
enum ESelectMode : int32_t {
    eSelectModeNormal = 0,
    eSelectModeFine = 1,
};

class CSelectable {
public:
    CSelectable() = default;
    CSelectable(const CSelectable&) = default;
    CSelectable& operator=(const CSelectable&) = default;
    virtual ~CSelectable();

    // Selection levels run from min to max (the page: 0 to 3; a control: 0 to
    // its MaxSelection). Level 0 is "not selected".
    void SetMinMax(long min, long max);
    long GetMinSelection() const { return m_MinSelection; }
    long GetMaxSelection() const { return m_MaxSelection; }
    long GetSelection() const { return m_Selection; }
    // Takes the level when the element can; answers whether it did.
    bool SetSelection(long level);
    bool CanDoSelection(long level) const { return CanDoSelectionSelf(level); }
    bool IsStrictSelect() const { return IsStrictSelectSelf(); }

    bool SetMode(long mode);
    long GetMode() const { return m_Mode; }
    bool CanDoMode(long mode) const { return CanDoModeSelf(mode); }

    bool CanSwapSelections(const CSelectable* other) const { return CanSwapSelectionsSelf(other); }
    bool IsPointInside(POINT p) const { return IsPointInsideSelf(p); }
    bool DoYouIntersect(const RECT& r) const { return DoYouIntersectSelf(r); }

    // Neighbour links (not owned). Out-of-range slots are ignored / answer null.
    void SetNeighbour(ENeighbours which, CSelectable* neighbour);
    CSelectable* GetNeighbour(ENeighbours which) const;

protected:
    // The element's own answers, in this order in its table of virtual
    // operations (callers outside this build rely on the order).
    virtual void SetSelectionSelf(long level);
    // Within min..max.
    virtual bool CanDoSelectionSelf(long level) const;
    // A strict-select element has no intermediate levels: stepping its
    // selection jumps between level 1 and its top level.
    virtual bool IsStrictSelectSelf() const;
    virtual void SetModeSelf(long mode);
    virtual bool CanDoModeSelf(long mode) const;
    // Whether the selection may pass from this element to `other`: by
    // default when `other` can take level 1.
    virtual bool CanSwapSelectionsSelf(const CSelectable* other) const;
    // The plain element has no area.
    virtual bool IsPointInsideSelf(POINT p) const;
    virtual bool DoYouIntersectSelf(const RECT& r) const;

private:
    long m_Selection = 0;
    long m_MinSelection = 0;
    long m_MaxSelection = 0;
    long m_Mode = eSelectModeNormal;
    CSelectable* m_pNeighbours[kNumNeighbours] = {};
};

// The root of selection: remembers the element selection starts from and the
// element selected now, and moves the selection along the neighbour links.
class CSelectableHome : public CSelectable {
public:
    CSelectableHome();

    // The element GoHome returns to (not owned; null for none).
    void SetStart(CSelectable* start) { m_pStart = start; }
    CSelectable* GetStart() const { return m_pStart; }
    CSelectable* GetCurrent() const { return m_pCurrent; }

    // Returns the selection to its start: the current element drops to
    // level 0; with `select` the start element takes level 1 and becomes
    // current, otherwise nothing is current.
    void GoHome(bool select);
    // Tab moves right (the next of the horizontal ring), Shift-Tab left;
    // with Command the vertical ring: down, or up with Shift as well.
    static ENeighbours DirectionFromTabModifiers(const CKeyBoardModifiers& modifiers);
    // Selects `element` (a click on it): the current one drops to level 0.
    // False when the element cannot take level 1.
    bool Select(CSelectable* element);
    // Moves the selection one element in `direction`, passing over elements
    // that cannot take it (a ring is walked at most once). Without a current
    // element it starts at the start element. Answers the element selected
    // now, or null when none could take the selection (nothing changes then).
    CSelectable* MoveSelection(ENeighbours direction);
    // Steps the current element's level: 1, 2, ... its top level, then back
    // to 1; a strict-select element jumps between 1 and its top level.
    // Answers the new level (0 when nothing is selected).
    long StepSelection();

private:
    CSelectable* m_pStart = nullptr;
    CSelectable* m_pCurrent = nullptr;
};

#endif // K3_FRAMEWORK_SELECTABLE_H
