// Art.h - the panel's pictures and dialog templates, drawn and written by our
// own code at build time (tools/k3art). Shared by the generator and the
// preview renderer.
#ifndef K3_TOOLS_K3ART_ART_H
#define K3_TOOLS_K3ART_ART_H

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace k3art {

// One picture: its id, size and what draws it into a fresh cairo context
// whose surface is exactly w x h.
struct Picture {
    int id;
    int w;
    int h;
    void (*draw)(cairo_t* cr, int w, int h);
    const char* what; // one line for the listing
};

// Every picture the module carries.
const std::vector<Picture>& Pictures();
const Picture* FindPicture(int id);

// Draws picture `p` into a new ARGB32 image surface (opaque); the caller
// destroys it.
cairo_surface_t* Render(const Picture& p);

// A packed DIB: BITMAPINFOHEADER, 32 bpp BI_RGB, bottom-up, B,G,R,A with A=255.
std::vector<uint8_t> ToDib(cairo_surface_t* s);
// The reverse, for the preview: accepts what ToDib writes.
cairo_surface_t* FromDib(const std::vector<uint8_t>& dib);

// Dialog templates of the property page and the panels (DLGTEMPLATE with
// DS_SETFONT and DLGITEMTEMPLATE items). Empty for an unknown id.
std::vector<uint8_t> DialogTemplate(int id);
bool IsDialog(int id);

} // namespace k3art

#endif // K3_TOOLS_K3ART_ART_H
