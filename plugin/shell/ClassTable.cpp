/*
 * Ties class IDs to the components they build, and translates between the host kind registered for
 * a class and the process code its algorithm is created with. Registration writes the text from
 * processTextForKind; when a filter is created, AmShell.cpp reads that text back and
 * processCodeFromText turns it into the code. The tables are constant, so lookups need no lock.
 */
#include "ClassTable.h"

#include "K3ClassIds.h"
#include "K3Params.h"

#include <cstring>

namespace k3 {

// Creation routines: the filter object of any component (AmShell.cpp) and
// the property page (AmProp.cpp).
CUnknown* createFilter(LPUNKNOWN outer, HRESULT* phr);
CUnknown* createPropertyPage(LPUNKNOWN outer, HRESULT* phr);

// Positions matter: kShellQueryEntry (3) and kPropertyPageEntry (11) index rows here, so inserting
// or moving a row means changing them too.
const CFactoryTemplate g_Templates[kClassCount] = {
    {u"Zerla K3-Shuffler", &CLSID_K3ShufflerHtdm, createFilter, nullptr, KIND_HTDM, kCodeNIDS},
    {u"Zerla K3-Imager", &CLSID_K3ImagerHtdm, createFilter, nullptr, KIND_HTDM, kCodeNSHS},
    {u"Zerla K3-MS Matrix", &CLSID_K3MsMatrixHtdm, createFilter, nullptr, KIND_HTDM, kCodeMSXS},
    {u"Zerla K3-Shuffler+", &CLSID_K3ShufflerPlus, createFilter, nullptr, KIND_COM_ONLY | KIND_NATIVE, kCodeNIDS},
    {u"Zerla K3-Shuffler", &CLSID_K3Shuffler, createFilter, nullptr, KIND_NATIVE, kCodeNIDS},
    {u"Zerla K3-Imager", &CLSID_K3Imager, createFilter, nullptr, KIND_NATIVE, kCodeNSHS},
    {u"Zerla K3-MS Matrix", &CLSID_K3MsMatrix, createFilter, nullptr, KIND_NATIVE, kCodeMSXS},
    {u"Zerla K3-Shuffler", &CLSID_K3ShufflerDsp, createFilter, nullptr, KIND_DSP, kCodeNIDS},
    {u"Zerla K3-Imager", &CLSID_K3ImagerDsp, createFilter, nullptr, KIND_DSP, kCodeNSHS},
    {u"Zerla K3-MS Matrix", &CLSID_K3MsMatrixDsp, createFilter, nullptr, KIND_DSP, kCodeMSXS},
    {u"Zerla K3(48)-Shuffler", &CLSID_K3Shuffler48Dsp, createFilter, nullptr, KIND_DSP, kCodeK348},
    {u"Zerla K3 Property Page", &CLSID_K3PropertyPage, createPropertyPage, nullptr, 0, kCodePROP},
};

namespace {

struct ProcessName {
    const char* text;
    uint32_t code;
};

// Every text processTextForKind returns must be spelled here exactly, case included; otherwise a
// class registered with it would read back as pcDX.
constexpr ProcessName kProcessNames[] = {
    {"DSP", fourCC("pcDS")},
    {"Native", fourCC("pcDX")},
    {"Native Offline", fourCC("ofDX")},
    {"Native Realtime", fourCC("rtDX")},
    {"HTDM", fourCC("htDX")},
};

} // namespace

const CFactoryTemplate* findClass(REFCLSID clsid)
{
    for (const CFactoryTemplate& t : g_Templates) {
        if (t.IsClassID(clsid))
            return &t;
    }
    return nullptr;
}

uint32_t processCodeFromText(const char* text)
{
    for (const ProcessName& p : kProcessNames) {
        if (std::strcmp(p.text, text) == 0)
            return p.code;
    }
    return fourCC("pcDX");
}

// The switch compares the whole value, not single bits: 0x42 (COM only plus native) yields
// nullptr, while 0x02, left after masking, yields "Native".
const char* processTextForKind(uint32_t kind)
{
    switch (kind) {
    case KIND_NATIVE:
    case KIND_MFX:
        return "Native";
    case KIND_NATIVE_OFFLINE:
        return "Native Offline";
    case KIND_NATIVE_REALTIME:
        return "Native Realtime";
    case KIND_HTDM:
        return "HTDM";
    case KIND_DSP:
        return "DSP";
    default:
        return nullptr;
    }
}

} // namespace k3
