// PanelWindowJoin.h - what the page and the module's load hook take from the
// framework's window side: the panel window procedure and the registration
// of the framework's window classes.
#ifndef K3_PLUGIN_PAGE_PANEL_WINDOW_JOIN_H
#define K3_PLUGIN_PAGE_PANEL_WINDOW_JOIN_H

#if __has_include("PanelWindow.h")
#include "PanelWindow.h"
#else
#include "user/WinUser.h"
// The framework's window side is not in this build yet: the panel window
// behaves as a plain window and there are no control classes.
inline LRESULT ProtectedDefAtomDlg(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}
inline bool ZerlaRegisterWindowClasses(HINSTANCE) { return true; }
inline void ZerlaUnregisterWindowClasses(HINSTANCE) {}
#endif

#endif // K3_PLUGIN_PAGE_PANEL_WINDOW_JOIN_H
