// MediaType.cpp - media-type copies and comparisons.
#include "dshow/MediaType.h"

#include "com/ComApi.h"

#include <cstdio>

HRESULT DShowNotImplemented(const char* what)
{
    std::fprintf(stderr, "k3 dshow: %s is not implemented\n", what);
    return E_NOTIMPL;
}

// Frees what the type owns, not the struct itself; DeleteMediaType does both. Clearing the
// pointers makes a second call harmless.
void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.pbFormat = nullptr;
    }
    mt.cbFormat = 0;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

// Whatever target held is overwritten without being freed, so Set frees it first. If the
// allocation fails, target->pUnk is a copied pointer without a reference: callers must discard or
// reset the target, not pass it to FreeMediaType.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source)
        return E_POINTER;
    *target = *source;
    // The struct assignment copied the source's pointer; it is cleared so that the two types never
    // share a format block. A length without a block is copied as no format.
    target->pbFormat = nullptr;
    target->cbFormat = 0;
    if (source->cbFormat && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat)
            return E_OUTOFMEMORY;
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
        target->cbFormat = source->cbFormat;
    }
    if (target->pUnk)
        target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt)
        return nullptr;
    if (FAILED(CopyMediaType(pmt, source))) {
        // Only the struct is freed, since a failed copy owns neither a format block nor a pUnk
        // reference.
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* type)
{
    InitMediaType();
    majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& mt)
{
    // Set begins by freeing the current contents, so the fields must be initialised before it
    // runs.
    InitMediaType();
    Set(mt);
}

CMediaType::CMediaType(const CMediaType& mt) : AM_MEDIA_TYPE()
{
    InitMediaType();
    Set(mt);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt)
{
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& mt)
{
    Set(mt);
    return *this;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt)
{
    // Copying onto itself would free the format block before it could be read.
    if (&mt == this)
        return S_OK;
    FreeMediaType(*this);
    const HRESULT hr = CopyMediaType(this, &mt);
    // A failed copy leaves a blank type. The constructors and assignment operators drop this
    // result, so call Set directly where running out of memory must be noticed.
    if (FAILED(hr))
        InitMediaType();
    return hr;
}

// Sample size, the two flags and pUnk do not take part. The lengths are known to be equal by the
// time the bytes are compared.
bool CMediaType::operator==(const CMediaType& other) const
{
    if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype ||
        cbFormat != other.cbFormat)
        return false;
    return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

// Zero means that samples vary in size.
void CMediaType::SetSampleSize(ULONG size)
{
    if (size == 0) {
        bFixedSizeSamples = FALSE;
        lSampleSize = 0;
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    // The old block goes first, so null is returned with no format left, whether length is zero or
    // the allocation fails.
    ResetFormatBuffer();
    if (length == 0)
        return nullptr;
    pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!pbFormat)
        return nullptr;
    std::memset(pbFormat, 0, length);
    cbFormat = length;
    return pbFormat;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return true;
    }
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block)
        return false;
    // The new block is filled before the old one is freed. This lets format point into the current
    // block, and a failed allocation leaves the old format intact.
    std::memcpy(block, format, length);
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return true;
}

void CMediaType::ResetFormatBuffer()
{
    if (pbFormat)
        CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType()
{
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    formattype = GUID_NULL;
    pUnk = nullptr;
    cbFormat = 0;
    pbFormat = nullptr;
}

// The subtype is not considered: a type that lacks only that still counts as fully specified.
bool CMediaType::IsPartiallySpecified() const { return majortype == GUID_NULL || formattype == GUID_NULL; }

// GUID_NULL in partial matches anything. The format block is compared only when partial names a
// format type, so a partial type with just a major type accepts every subtype and format under it.
bool CMediaType::MatchesPartial(const CMediaType* partial) const
{
    if (partial->majortype != GUID_NULL && partial->majortype != majortype)
        return false;
    if (partial->subtype != GUID_NULL && partial->subtype != subtype)
        return false;
    if (partial->formattype != GUID_NULL) {
        if (partial->formattype != formattype || partial->cbFormat != cbFormat)
            return false;
        if (cbFormat && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0)
            return false;
    }
    return true;
}

// Fills pmt without freeing its earlier contents, so pass a fresh or already freed one.
HRESULT CreateAudioMediaType(const WAVEFORMATEX* wfx, AM_MEDIA_TYPE* pmt, BOOL setFormat)
{
    if (!wfx || !pmt)
        return E_POINTER;
    pmt->majortype = MEDIATYPE_Audio;
    if (wfx->wFormatTag == WAVE_FORMAT_PCM)
        pmt->subtype = MEDIASUBTYPE_PCM;
    else if (wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        pmt->subtype = MEDIASUBTYPE_IEEE_FLOAT;
    else {
        // Other tags reuse the PCM GUID with the tag in Data1; tag 85 gives a subtype that differs
        // from PCM only in Data1 = 85.
        pmt->subtype = MEDIASUBTYPE_PCM;
        pmt->subtype.Data1 = wfx->wFormatTag;
    }
    pmt->formattype = FORMAT_WaveFormatEx;
    pmt->bFixedSizeSamples = TRUE;
    pmt->bTemporalCompression = FALSE;
    pmt->lSampleSize = wfx->nBlockAlign;
    pmt->pUnk = nullptr;
    pmt->cbFormat = 0;
    pmt->pbFormat = nullptr;
    if (setFormat) {
        // wfx must be followed by cbSize readable bytes: a cbSize of 22 copies 22 bytes beyond the
        // struct.
        const ULONG length = sizeof(WAVEFORMATEX) + wfx->cbSize;
        pmt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
        if (!pmt->pbFormat)
            return E_OUTOFMEMORY;
        std::memcpy(pmt->pbFormat, wfx, length);
        pmt->cbFormat = length;
    }
    return S_OK;
}

const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE* pmt)
{
    // 16 bytes cover the fields up to wBitsPerSample but not cbSize, so check cbFormat before
    // reading cbSize. The result points into pmt and lasts only as long as its format block.
    if (!pmt || pmt->formattype != FORMAT_WaveFormatEx || pmt->cbFormat < 16 || !pmt->pbFormat)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
}
