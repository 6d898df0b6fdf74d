// PersistStream.h - IPersist, IPersistStream and CPersistStream, the mix-in
// that gives an object the version-header mechanics of a DirectShow filter's
// persistent state: a dirty flag, a version header written before the
// object's own data and read back before it.
//
// Header layout (binding: stored host projects carry it): the version as
// "%011d " - eleven decimal digits, zero-filled, then a blank - in 12 UTF-16LE
// characters, 24 bytes, no terminator.
#ifndef K3_PLATFORM_DSHOW_PERSIST_STREAM_H
#define K3_PLATFORM_DSHOW_PERSIST_STREAM_H

#include "dshow/Stream.h"

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistStream : IPersist {
    // S_OK when the object changed since it was last saved with clearDirty, else S_FALSE.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* pStm) = 0;
    virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) = 0;

protected:
    ~IPersistStream() = default;
};

// Bytes of the version header.
constexpr ULONG PERSIST_HEADER_BYTES = 24;
// The most digits a header may carry: "%011d" writes eleven for every 32-bit
// version, so a longer run is not one of ours and is refused before it can
// overflow anything.
constexpr int PERSIST_HEADER_MAX_DIGITS = 11;

// Writes the header for version. The stream's Write result (S_OK, or its failure).
HRESULT WritePersistHeader(IStream* pStream, int version);

// Reads a header: UTF-16LE characters one at a time, an optional '-', decimal
// digits, ended by NUL, blank, tab, CR or LF (consumed). Any other character,
// more than PERSIST_HEADER_MAX_DIGITS digits or a value beyond 32 bits:
// VFW_E_INVALID_FILE_FORMAT and nothing more is read. A stream that ends
// inside the header: VFW_E_INVALID_FILE_FORMAT (S_FALSE from a short read is
// not a success here); a medium failure: the stream's own code.
HRESULT ReadPersistHeader(IStream* pStream, int* pVersion);

// The DirectShow-shaped mix-in. The deriving object implements IUnknown (its
// DECLARE_IUNKNOWN), GetClassID (which also serves IPersist when the object
// has IBaseFilter's IPersist too), WriteToStream and ReadFromStream. The calls
// come from a host thread; this class takes no lock.
class CPersistStream : public IPersistStream {
public:
    // punk and phr are accepted for the familiar shape and not used.
    CPersistStream(IUnknown* punk, HRESULT* phr);
    virtual ~CPersistStream() = default;

    // [host thread] S_OK when dirty, S_FALSE when clean.
    HRESULT IsDirty() override;
    // [host thread] Reads the header into mPS_dwFileVersion, then
    // ReadFromStream. The header's failure is returned without reading on;
    // otherwise ReadFromStream's result. A successful load leaves the object clean.
    HRESULT Load(IStream* pStm) override;
    // [host thread] Writes the header with GetSoftwareVersion(), then
    // WriteToStream. On success with fClearDirty the object becomes clean
    // (without it the flag stays as it was). Returns the first failure, else
    // WriteToStream's result.
    HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
    // [host thread] PERSIST_HEADER_BYTES + SizeMax(), upper 32 bits 0.
    HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) override;

    void SetDirty(BOOL dirty) { mPS_fDirty = dirty; }
    // The version of the header last read by Load.
    int GetFileVersion() const { return mPS_dwFileVersion; }

protected:
    // The version Save writes into the header.
    virtual int GetSoftwareVersion() { return 0; }
    // The most bytes WriteToStream writes.
    virtual int SizeMax() { return 0; }
    virtual HRESULT WriteToStream(IStream* pStream) = 0;
    // Reads the object's data; the header's version is in mPS_dwFileVersion.
    virtual HRESULT ReadFromStream(IStream* pStream) = 0;

    BOOL mPS_fDirty = FALSE;
    int mPS_dwFileVersion = 0;
};

#endif // K3_PLATFORM_DSHOW_PERSIST_STREAM_H
