// PanelWindow.h - the window side of the control panel: the framework's
// window classes (the base picture "CWndBitButR5.0", one class per control
// kind, the typed-entry field), the panel window procedure
// ProtectedDefAtomDlg, and what the controllers call to get, draw and lose
// their windows.
//
// The panel window belongs to the module's class "K3ClassR5.0" (the module
// registers it with ProtectedDefAtomDlg as its procedure). When it is
// created as a child of the property page, the page's GWLP_USERDATA holds
// the algorithm; the panel then becomes the algorithm's GUI window, finds the
// controllers that the plug-in object's CZerlaControls attached for that
// algorithm, and gives each its window at its layout rectangle. Timer 1 (the
// page starts it) refreshes meters, clip lights, icons and the graph and
// repaints only the controls whose picture changed.
//
// Threads: everything here runs on the ui thread, in window-message order,
// except Attach/Detach (the host thread that creates or destroys the plug-in
// object; they lock).
#ifndef K3_FRAMEWORK_PANEL_WINDOW_H
#define K3_FRAMEWORK_PANEL_WINDOW_H

#include "ControlTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class cALGORITHM;
class cCONTROLLER;
class CButton;

// The module's panel class and the framework's base picture class.
inline constexpr const char kZerlaPanelClassName[] = "K3ClassR5.0";
inline constexpr const char kZerlaBitButClassName[] = "CWndBitButR5.0";
// The typed-entry field laid over a control's value text.
inline constexpr const char kZerlaEditClassName[] = "CWndEditR5.0";
// The panel's refresh timer (the page sets it on the algorithm's GUI window).
inline constexpr uintptr_t kZerlaRefreshTimerId = 1;
inline constexpr unsigned kZerlaRefreshPeriodMs = 80;
// What the plug-in object posts to the panel when its stream started or
// stopped or its core changed (wParam 0, lParam kZerlaPanelRefreshCode):
// the panel looks at everything again.
inline constexpr UINT kZerlaPanelRefreshMessage = 0x544; // WM_USER + 0x144
inline constexpr LPARAM kZerlaPanelRefreshCode = 0x113;

// The window class of a controller's window class name: "CWndSlider" ->
// "CWndSliderR5.0". A name that already ends in "R5.0" stays as it is.
std::string ZerlaWindowClassName(const std::string& controlClass);

// Registers the framework's window classes with `instance` (the module);
// false when one could not be registered (those registered are unregistered
// again). Unregister undoes it. [module load / unload]
bool ZerlaRegisterWindowClasses(HINSTANCE instance);
void ZerlaUnregisterWindowClasses(HINSTANCE instance);

// The panel window procedure. [ui thread]
LRESULT ProtectedDefAtomDlg(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The plug-in object's controllers for its algorithm (the lists stay owned
// by the caller and must outlive the attachment; a later attachment for the
// same algorithm replaces an earlier one). Detach removes the attachment if
// it is still the one of `controls`. [host thread]
void ZerlaAttachPanelControls(cALGORITHM* algorithm, const std::vector<cCONTROLLER*>* controls,
                              const std::vector<CButton*>* toolButtons);
void ZerlaDetachPanelControls(cALGORITHM* algorithm, const std::vector<cCONTROLLER*>* controls);

// For the controllers (their CreateGUISelf, DestroyGUISelf, DrawCntrl):
// the control's window as a child of the panel `parent`, null when it has
// no area or the classes are not registered; its destruction; and a repaint
// of what it shows (its window and its value text).
HWND ZerlaCreateControlWindow(cCONTROLLER& controller, HWND parent);
void ZerlaDestroyControlWindow(cCONTROLLER& controller, HWND window);
void ZerlaInvalidateControl(cCONTROLLER& controller, bool erase);

// Inspection, for the page, the toolbar and tests. [ui thread]
// The controller selected by the keyboard in panel `panel` (null for none).
cCONTROLLER* ZerlaPanelSelection(HWND panel);
// The typed-entry field that is open in `panel` (null for none), and the
// controller it types into.
HWND ZerlaPanelEditWindow(HWND panel);
cCONTROLLER* ZerlaPanelEditTarget(HWND panel);
// Opens typed entry for `controller` (it must take typed entry); false when
// it cannot.
bool ZerlaBeginTextEntry(HWND panel, cCONTROLLER* controller);
// Brings every control of `panel` up to date with the algorithm and repaints
// those whose picture changed (the timer's second half; the page may call it
// after it changed parameters itself). Answers how many were repainted.
long ZerlaRefreshPanel(HWND panel);

#endif // K3_FRAMEWORK_PANEL_WINDOW_H
