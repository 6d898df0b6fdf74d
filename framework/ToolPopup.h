// ToolPopup.h - the toolbar's small windows inside the panel: a list to
// choose one entry from (the presets), a line to type a name into (a new
// preset's name) and the about box. Each is a child window of the panel
// window that takes the keyboard while it is open; at most one of them is
// open per panel (opening one closes the other). Choosing or typing
// closes the popup first, then calls the given function, so that function
// may open the next popup or close the panel.
//
// Keys: the list takes Up, Down, Home, End, Page Up, Page Down, Enter
// (choose) and Escape (close, nothing chosen); a click on an entry chooses
// it. The name line takes typed characters, Backspace, Enter (done) and
// Escape (close, nothing entered). The about box closes on a click or
// Escape.
//
// Threads: ui thread (the panel's).
#ifndef K3_FRAMEWORK_TOOL_POPUP_H
#define K3_FRAMEWORK_TOOL_POPUP_H

#include "user/WinUser.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct sToolListItem {
    std::string text;
    bool startsGroup = false; // a line above it parts it from the entries before
};

// The window class of every toolbar popup.
constexpr const char* kToolPopupClass = "K3ToolPopupR5.0";

// Opens the list at panel point `at` (moved inside the panel as far as it
// fits). `chosen` gets the chosen entry's index. Null when the window
// could not be made.
HWND OpenToolList(HWND panel, POINT at, std::vector<sToolListItem> items, std::function<void(size_t)> chosen);
// Opens the name line at `at` with a prompt; `entered` gets the typed text
// (up to 200 bytes; control characters are not taken).
HWND OpenToolNameEntry(HWND panel, POINT at, const std::string& prompt,
                       std::function<void(const std::string&)> entered);
// Opens the about box in the middle of the panel: `picture` above the title
// and version lines. With `ownsPicture` the box deletes the picture when it
// closes (only when it opened: on null the caller still owns it).
HWND OpenAboutBox(HWND panel, HBITMAP picture, const std::string& title, const std::string& version,
                  bool ownsPicture = false);

// The open popup of `panel`, or null.
HWND FindToolPopup(HWND panel);
// Closes it, if one is open.
void CloseToolPopup(HWND panel);
// The list's highlighted entry (-1 for none or another kind of popup) and
// the name line's text, for the panel's tests and its accessibility.
int ToolListSelection(HWND popup);
std::string ToolNameText(HWND popup);

// The module unregisters the class before it is unloaded (the class holds
// the address of code in the module). [module unload]
void UnregisterToolPopupClass(HINSTANCE module);

#endif // K3_FRAMEWORK_TOOL_POPUP_H
