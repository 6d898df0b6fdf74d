// StaticFilterPreset.h - two host-facing interfaces a filter object offers
// beside its filter interfaces: the factory-preset list (IStaticFilterPreset)
// and its property pages (ISpecifyPropertyPages). Declarations only; the
// object implements them.
#ifndef K3_PLATFORM_DSHOW_STATIC_FILTER_PRESET_H
#define K3_PLATFORM_DSHOW_STATIC_FILTER_PRESET_H

#include "dshow/DShowGuids.h"

struct IStaticFilterPreset : IUnknown {
    // [host thread] The number of factory presets offered.
    virtual HRESULT GetPresetCount(int* count) = 0;
    // [host thread] The name of preset index into name (capacity characters
    // including the terminator). 0 on success, -1 for a bad index or no name.
    virtual HRESULT GetPresetName(int index, char16_t* name, int capacity) = 0;
    // [host thread] Loads preset index; E_INVALIDARG for a bad index.
    virtual HRESULT LoadPreset(int index) = 0;

protected:
    ~IStaticFilterPreset() = default;
};

// A counted array of GUIDs; pElems is CoTaskMemAlloc'd and freed by the caller.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
    // [host thread] The class IDs of the object's property pages.
    virtual HRESULT GetPages(CAUUID* pPages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};

#endif // K3_PLATFORM_DSHOW_STATIC_FILTER_PRESET_H
