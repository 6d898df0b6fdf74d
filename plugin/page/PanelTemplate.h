// PanelTemplate.h - what the property page reads from and does to a dialog
// template (the standard DLGTEMPLATE layout) before the panel window is made
// from it, and the arithmetic of placing the panel's windows. No windows
// here: these are plain functions over bytes and numbers.
#ifndef K3_PLUGIN_PAGE_PANEL_TEMPLATE_H
#define K3_PLUGIN_PAGE_PANEL_TEMPLATE_H

#include "win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace k3page {

// One name field of a template (sz_Or_Ord): a UTF-16 string or an ordinal.
struct TemplateName {
    size_t offset = 0;    // of its first 16-bit word, from the template start
    bool ordinal = false; // 0xFFFF then a 16-bit id
    uint16_t id = 0;
    std::u16string text;
};

struct TemplateItem {
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
    TemplateName className;
    TemplateName title;
};

// The fields of a template the page uses. `length` is the template's exact
// length in bytes, up to the end of the last item's creation data.
struct DialogTemplateInfo {
    uint32_t style = 0;
    int16_t cx = 0, cy = 0;
    TemplateName className;
    std::vector<TemplateItem> items;
    size_t length = 0;
};

// Walks a template of `size` bytes; nothing when it does not fit in them.
std::optional<DialogTemplateInfo> ParseDialogTemplate(const void* data, size_t size);

// The title of the first item whose class name and `className` agree over
// the length of the shorter of the two (an ordinal or empty class name
// agrees with nothing); nothing when no item does.
std::optional<std::string> FirstItemTextOfClass(const DialogTemplateInfo& info, const char* className);

// The page's size in pixels for a panel template: the size of the picture
// that the first item of class `pictureClass` names (`pictureSize` loads
// it; nothing when it cannot), else the template's own size at the base
// units (x 1.5, x 1.625, truncated). Either way it is the size every later
// query reports too.
SIZE PageSizeOf(const DialogTemplateInfo& info, const char* pictureClass,
                const std::function<std::optional<SIZE>(int id)>& pictureSize);

// The number after the leading non-digits of `text` (at least one), as
// "%*[^0-9]%d" reads it; nothing when there is none.
std::optional<int> PictureIdFromText(const std::string& text);

// In `copy` (a template's bytes, `info` parsed from it), the last four
// characters of the window class name and of every item class name that
// starts with "CWnd" become "R5.0". Names shorter than four characters and
// ordinals stay as they are.
void RewriteClassSuffixes(std::vector<uint8_t>& copy, const DialogTemplateInfo& info);

// Face and size of the panel font from its resource string "Face, size"
// ("%[^,]%*c%d"); the size is 8 and the face "MS Sans Serif" for what does
// not say otherwise.
struct PanelFont {
    std::string face = "MS Sans Serif";
    int size = 8;
};
PanelFont ParsePanelFont(const char* text);

// Where a window of `size` whose top-left corner lies at `offset` from the
// panel's top-left corner goes when the panel is scaled by (fx, fy) about
// its corner: its centre is scaled, its size stays.
POINT ScaledPosition(POINT offset, SIZE size, float fx, float fy);

} // namespace k3page

#endif // K3_PLUGIN_PAGE_PANEL_TEMPLATE_H
