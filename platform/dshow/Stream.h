// Stream.h - the IStream subset a host hands a plug-in for its persistent
// state, with the 64-bit integer records it uses, and our two streams:
// CMemoryStream (a growing byte vector, with optional injected failures for
// tests) and CFileStream (a file).
//
// A read that delivers fewer bytes than asked answers S_FALSE, as Windows'
// file streams do, for both of ours (Windows' memory streams answer S_OK
// there; we do not, so that a truncated stream is always visible to the reader).
// Reference counting: both start with one reference owned by their creator;
// the last Release deletes a heap object. An object on the stack may be used
// as long as the count never returns to zero.
#ifndef K3_PLATFORM_DSHOW_STREAM_H
#define K3_PLATFORM_DSHOW_STREAM_H

#include "dshow/DShowGuids.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    int64_t QuadPart;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    uint64_t QuadPart;
};

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
constexpr HRESULT STG_E_SEEKERROR = static_cast<HRESULT>(0x80030019u);

// The part of STATSTG we fill: the kind and the size. No name, times or modes.
struct STATSTG {
    DWORD type;
    ULARGE_INTEGER cbSize;
};

struct ISequentialStream : IUnknown {
    // Reads up to cb bytes into pv; *pcbRead (if given) gets the count.
    // S_OK when all cb bytes came, S_FALSE when fewer (end of stream), a
    // STG_E_* failure when the medium failed.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    // Writes cb bytes; S_OK or STG_E_MEDIUMFULL / STG_E_WRITEFAULT, with
    // *pcbWritten the bytes that did get written.
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;

protected:
    ~IStream() = default;
};

// Shared IUnknown plumbing of our two streams.
class CStreamBase : public IStream {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    virtual ~CStreamBase() = default;

private:
    std::atomic<ULONG> m_cRef{1};
};

// A stream over a growing byte vector. Not thread-safe: one user at a time.
class CMemoryStream final : public CStreamBase {
public:
    CMemoryStream() = default;
    explicit CMemoryStream(std::vector<uint8_t> initial) : m_data(std::move(initial)) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;

    // Injected failures for tests. A write that would take the stream past
    // writeLimit bytes writes up to the limit and answers STG_E_MEDIUMFULL; a
    // read that would take the read total past readFailAfter bytes delivers up
    // to that point and answers STG_E_READFAULT.
    void SetWriteLimit(size_t writeLimit) { m_writeLimit = writeLimit; }
    void SetReadFailAfter(size_t readFailAfter) { m_readFailAfter = readFailAfter; }

    const std::vector<uint8_t>& Data() const { return m_data; }
    size_t Position() const { return m_pos; }
    void Rewind() { m_pos = 0; }

private:
    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
    size_t m_writeLimit = SIZE_MAX;
    size_t m_readFailAfter = SIZE_MAX;
    size_t m_readTotal = 0;
};

constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_CREATE = 0x1000;

// A stream over a file (POSIX descriptor). Not thread-safe: one user at a time.
class CFileStream final : public CStreamBase {
public:
    // Opens path: STGM_READ (must exist), STGM_WRITE or STGM_READWRITE, with
    // STGM_CREATE to create or truncate. On success *ppStream holds the one
    // reference. STG_E_FILENOTFOUND, STG_E_ACCESSDENIED or a 0x8007xxxx error else.
    static HRESULT Open(const std::string& path, DWORD mode, CFileStream** ppStream);
    ~CFileStream() override;

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    // Flushes to the medium (fsync); STG_E_WRITEFAULT / STG_E_MEDIUMFULL on failure.
    HRESULT Commit(DWORD flags) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;

private:
    explicit CFileStream(int fd) : m_fd(fd) {}
    int m_fd;
};

#endif // K3_PLATFORM_DSHOW_STREAM_H
