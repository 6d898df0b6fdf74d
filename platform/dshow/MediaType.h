// MediaType.h - media types as a DirectShow pin negotiates them: the plain
// AM_MEDIA_TYPE record, the WAVEFORMATEX format block of audio streams, and
// CMediaType, the owning helper that copies, compares and frees the format
// block. Format blocks are CoTaskMemAlloc'd so that a type handed across a
// module boundary can be freed by the receiver.
#ifndef K3_PLATFORM_DSHOW_MEDIA_TYPE_H
#define K3_PLATFORM_DSHOW_MEDIA_TYPE_H

#include "dshow/DShowGuids.h"

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The audio format block, byte for byte as stored: 18 bytes, no padding.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize; // bytes of extra format data after these 18
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk; // always null in our streams; released by FreeMediaType
    ULONG cbFormat;
    BYTE* pbFormat; // CoTaskMemAlloc'd, cbFormat bytes
};

// Frees the format block (and pUnk) of pmt and clears those fields; the record
// itself stays. Safe on a record whose block is already freed.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Deep copy of source into *target (which must hold no block). E_OUTOFMEMORY
// leaves *target without a format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A CoTaskMemAlloc'd deep copy, freed with DeleteMediaType; null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
void DeleteMediaType(AM_MEDIA_TYPE* pmt);

// An AM_MEDIA_TYPE that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& mt);
    CMediaType(const CMediaType& mt);
    CMediaType& operator=(const AM_MEDIA_TYPE& mt);
    CMediaType& operator=(const CMediaType& mt);
    ~CMediaType();

    // Same major type, sub-type, format type and format bytes.
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }

    HRESULT Set(const AM_MEDIA_TYPE& mt);
    bool IsValid() const { return majortype != GUID_NULL; }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* type) { majortype = *type; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* type) { formattype = *type; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    void SetSampleSize(ULONG size);
    ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }

    ULONG FormatLength() const { return cbFormat; }
    BYTE* Format() const { return pbFormat; }
    // A zeroed block of length bytes replacing the old one; null when out of memory.
    BYTE* AllocFormatBuffer(ULONG length);
    // Copies length bytes of format; false when out of memory.
    bool SetFormat(const BYTE* format, ULONG length);
    void ResetFormatBuffer();
    void InitMediaType();

    // True when the major type or format type is GUID_NULL (a wildcard).
    bool IsPartiallySpecified() const;
    // True when every specified field of partial equals ours.
    bool MatchesPartial(const CMediaType* partial) const;
};

// The audio type for a WAVEFORMATEX: MEDIATYPE_Audio, sub-type from the tag
// (PCM or IEEE float; for any other tag its Data1), FORMAT_WaveFormatEx, fixed
// sample size nBlockAlign, the 18 bytes plus cbSize extra bytes of wfx.
// *pmt must hold no format block yet (a fresh CMediaType, or a zeroed record).
HRESULT CreateAudioMediaType(const WAVEFORMATEX* wfx, AM_MEDIA_TYPE* pmt, BOOL setFormat = TRUE);

// The WAVEFORMATEX of an audio type, or null when the format block is not one
// (wrong format type or shorter than 16 bytes). The 16-byte short form has no
// cbSize: read that field only when cbFormat >= 18.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE* pmt);

#endif // K3_PLATFORM_DSHOW_MEDIA_TYPE_H
