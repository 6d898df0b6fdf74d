// PersistStream.cpp - the version header and the persist-stream mix-in.
#include "dshow/PersistStream.h"

#include <cstdio>

HRESULT WritePersistHeader(IStream* pStream, int version)
{
    if (!pStream)
        return E_POINTER;
    char text[16];
    // Version 7 becomes "00000000007 " and -5 becomes "-0000000005 ": the sign takes one of the
    // eleven places. With snprintf's terminator that is 13 of the 16 chars.
    std::snprintf(text, sizeof text, "%011d ", version); // 12 characters for every int
    BYTE bytes[PERSIST_HEADER_BYTES];
    // Copies the 12 characters without the terminator. Each is ASCII, so a zero high byte after it
    // gives UTF-16LE whatever the byte order of the machine.
    for (int i = 0; i < 12; ++i) {
        bytes[2 * i] = static_cast<BYTE>(text[i]);
        bytes[2 * i + 1] = 0;
    }
    return pStream->Write(bytes, sizeof bytes, nullptr);
}

HRESULT ReadPersistHeader(IStream* pStream, int* pVersion)
{
    if (!pStream || !pVersion)
        return E_POINTER;
    bool negative = false;
    bool first = true;
    int digits = 0;
    int64_t value = 0;
    for (;;) {
        BYTE ch[2];
        ULONG got = 0;
        const HRESULT hr = pStream->Read(ch, 2, &got);
        if (FAILED(hr))
            return hr;
        // S_FALSE counts as a success code and passes FAILED above, so a short read has to be
        // caught here, before ch is used.
        if (hr != S_OK || got != 2)
            return VFW_E_INVALID_FILE_FORMAT;
        const unsigned c = ch[0] | (ch[1] << 8);
        // The separator is already consumed at this point, which leaves the stream at the first
        // byte of the object's own data.
        if (c == 0 || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
            break;
        if (first && c == u'-') {
            negative = true;
        } else if (c >= u'0' && c <= u'9') {
            // Eleven digits reach at most 99999999999, which int64_t holds easily, so the 32-bit
            // range check can wait until the sign is applied.
            if (++digits > PERSIST_HEADER_MAX_DIGITS)
                return VFW_E_INVALID_FILE_FORMAT;
            value = value * 10 + (c - u'0');
        } else {
            return VFW_E_INVALID_FILE_FORMAT;
        }
        first = false;
    }
    if (negative)
        value = -value;
    // Checked after negation because the range is lopsided: -2147483648 is accepted, 2147483648 is
    // not.
    if (value > INT32_MAX || value < INT32_MIN)
        return VFW_E_INVALID_FILE_FORMAT;
    *pVersion = static_cast<int>(value);
    return S_OK;
}

CPersistStream::CPersistStream(IUnknown*, HRESULT*) {}

HRESULT CPersistStream::IsDirty() { return mPS_fDirty ? S_OK : S_FALSE; }

HRESULT CPersistStream::Load(IStream* pStm)
{
    if (!pStm)
        return E_POINTER;
    int version = 0;
    HRESULT hr = ReadPersistHeader(pStm, &version);
    if (FAILED(hr))
        return hr;
    // Stored before ReadFromStream runs, so that the deriving object can choose its data layout by
    // version.
    mPS_dwFileVersion = version;
    hr = ReadFromStream(pStm);
    if (SUCCEEDED(hr))
        mPS_fDirty = FALSE;
    return hr;
}

HRESULT CPersistStream::Save(IStream* pStm, BOOL fClearDirty)
{
    if (!pStm)
        return E_POINTER;
    HRESULT hr = WritePersistHeader(pStm, GetSoftwareVersion());
    if (FAILED(hr))
        return hr;
    hr = WriteToStream(pStm);
    if (SUCCEEDED(hr) && fClearDirty)
        mPS_fDirty = FALSE;
    return hr;
}

HRESULT CPersistStream::GetSizeMax(ULARGE_INTEGER* pcbSize)
{
    if (!pcbSize)
        return E_POINTER;
    const int size = SizeMax();
    // A negative SizeMax counts as 0; cast directly to uint64_t it would turn into a huge size. A
    // SizeMax of 100 gives 124.
    pcbSize->QuadPart = PERSIST_HEADER_BYTES + static_cast<uint64_t>(size > 0 ? size : 0);
    return S_OK;
}
