// Selectable.cpp - selection levels, neighbour links and the walk of the
// selection root.
#include "Selectable.h"

// Keeps a selection level, a mode and four neighbour pointers for an element, and moves one
// current selection along those pointers. The setters SetSelection and SetMode first ask a virtual
// CanDo hook and then call the matching virtual setter, so a derived element changes the rules by
// overriding hooks. CSelectableHome builds on this: it drops the old element to level 0 before the
// new one takes level 1. Neighbours, start and current are plain pointers, so a linked element
// must outlive its use here.
CSelectable::~CSelectable() = default;

void CSelectable::SetMinMax(long min, long max)
{
    // An inverted range collapses onto min, and the level is then pulled into it: SetMinMax(2, 1)
    // gives the range 2..2 and level 2.
    if (max < min)
        max = min;
    m_MinSelection = min;
    m_MaxSelection = max;
    if (m_Selection < min)
        m_Selection = min;
    if (m_Selection > max)
        m_Selection = max;
}

bool CSelectable::SetSelection(long level)
{
    if (!CanDoSelectionSelf(level))
        return false;
    SetSelectionSelf(level);
    return true;
}

bool CSelectable::SetMode(long mode)
{
    if (!CanDoModeSelf(mode))
        return false;
    SetModeSelf(mode);
    return true;
}

void CSelectable::SetNeighbour(ENeighbours which, CSelectable* neighbour)
{
    if (which >= 0 && which < kNumNeighbours)
        m_pNeighbours[which] = neighbour;
}

CSelectable* CSelectable::GetNeighbour(ENeighbours which) const
{
    return which >= 0 && which < kNumNeighbours ? m_pNeighbours[which] : nullptr;
}

// The level is private to the base class, so an override has to call this one for GetSelection to
// see the new value.
void CSelectable::SetSelectionSelf(long level)
{
    m_Selection = level;
}

bool CSelectable::CanDoSelectionSelf(long level) const
{
    return level >= m_MinSelection && level <= m_MaxSelection;
}

bool CSelectable::IsStrictSelectSelf() const
{
    return false;
}

void CSelectable::SetModeSelf(long mode)
{
    m_Mode = mode;
}

bool CSelectable::CanDoModeSelf(long mode) const
{
    return mode == eSelectModeNormal || mode == eSelectModeFine;
}

bool CSelectable::CanSwapSelectionsSelf(const CSelectable* other) const
{
    return other != nullptr && other->CanDoSelection(1);
}

bool CSelectable::IsPointInsideSelf(POINT) const
{
    return false;
}

bool CSelectable::DoYouIntersectSelf(const RECT&) const
{
    return false;
}

// ---- CSelectableHome -------------------------------------------------------

CSelectableHome::CSelectableHome()
{
    SetMinMax(0, 3);
}

void CSelectableHome::GoHome(bool select)
{
    // The old element is released first, so the start element can be the current one and still end
    // at level 1.
    if (m_pCurrent)
        m_pCurrent->SetSelection(0);
    m_pCurrent = nullptr;
    if (select && m_pStart && m_pStart->SetSelection(1))
        m_pCurrent = m_pStart;
}

ENeighbours CSelectableHome::DirectionFromTabModifiers(const CKeyBoardModifiers& modifiers)
{
    if (modifiers.IsCommand())
        return modifiers.IsShift() ? eNeighbourUp : eNeighbourDown;
    return modifiers.IsShift() ? eNeighbourLeft : eNeighbourRight;
}

bool CSelectableHome::Select(CSelectable* element)
{
    // Testing before anything is released keeps the old selection intact when the new element
    // refuses.
    if (!element || !element->CanDoSelection(1))
        return false;
    if (m_pCurrent && m_pCurrent != element)
        m_pCurrent->SetSelection(0);
    element->SetSelection(1);
    m_pCurrent = element;
    return true;
}

CSelectable* CSelectableHome::MoveSelection(ENeighbours direction)
{
    if (!m_pCurrent) {
        if (m_pStart && Select(m_pStart))
            return m_pCurrent;
        return nullptr;
    }
    // A ring can hold a control several times through repeated names, so the
    // walk is bounded by steps rather than by meeting the start again.
    constexpr int kMaxSteps = 1024;
    CSelectable* next = m_pCurrent->GetNeighbour(direction);
    for (int steps = 0; next && next != m_pCurrent && steps < kMaxSteps; ++steps) {
        // A refusing element is passed over by following its own link in the same direction.
        if (m_pCurrent->CanSwapSelections(next)) {
            Select(next);
            return m_pCurrent;
        }
        next = next->GetNeighbour(direction);
    }
    return nullptr;
}

long CSelectableHome::StepSelection()
{
    if (!m_pCurrent)
        return 0;
    long level = m_pCurrent->GetSelection();
    long top = m_pCurrent->GetMaxSelection();
    // With a top of 3, levels run 1, 2, 3, 1, while a strict element goes 1, 3, 1. Level 0 is not
    // returned to.
    long next = m_pCurrent->IsStrictSelect() ? (level >= top ? 1 : top) : (level >= top ? 1 : level + 1);
    m_pCurrent->SetSelection(next);
    // Read back rather than returning next, because SetSelection may refuse the level.
    return m_pCurrent->GetSelection();
}
