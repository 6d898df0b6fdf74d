// Stream.cpp - memory and file streams.
#include "dshow/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Implements IStream twice, over a byte vector and over a POSIX file descriptor, on one shared
// reference count. Both streams keep a single position that Read and Write advance and Seek moves,
// the memory stream in m_pos and the file stream in the descriptor itself. Reads and writes zero
// the caller's count first and then report the bytes really moved, also when they fail partway.
// File errors are turned from errno into storage HRESULTs, those of writing, resizing and flushing
// through writeError.
HRESULT CStreamBase::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The three interfaces form one inheritance chain, so a single pointer serves them all.
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CStreamBase::AddRef() { return ++m_cRef; }

ULONG CStreamBase::Release()
{
    // The decrement's own result decides, so just one caller sees zero. It is kept in a local
    // because m_cRef is gone after the delete.
    const ULONG left = --m_cRef;
    if (left == 0)
        delete this;
    return left;
}

namespace {

// The position a seek asks for, or -1 when it lies before the start or overflows.
int64_t seekTarget(int64_t base, int64_t move)
{
    // The overflow test comes first because signed overflow is undefined. The base is not
    // negative, so adding a negative move cannot overflow: base 10 and move -12 give -2, which is
    // refused.
    if ((move > 0 && base > INT64_MAX - move) || base + move < 0)
        return -1;
    return base + move;
}

} // namespace

// --- CMemoryStream ----------------------------------------------------------------

HRESULT CMemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    if (pcbRead)
        *pcbRead = 0;
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    // Seek and SetSize can leave the position past the end; that reads as zero bytes, not as a
    // wrapped-around difference.
    const size_t available = m_pos < m_data.size() ? m_data.size() - m_pos : 0;
    size_t n = std::min<size_t>(cb, available);
    bool fault = false;
    // The total counts bytes over the stream's whole life and is not reset by Seek or Rewind. With
    // a limit of 10 and 8 bytes already read, a read of 4 delivers 2 and fails; a read of 2 would
    // still succeed.
    if (m_readFailAfter != SIZE_MAX && m_readTotal + n > m_readFailAfter) {
        n = m_readFailAfter > m_readTotal ? m_readFailAfter - m_readTotal : 0;
        fault = true;
    }
    if (n)
        std::memcpy(pv, m_data.data() + m_pos, n);
    m_pos += n;
    m_readTotal += n;
    if (pcbRead)
        *pcbRead = static_cast<ULONG>(n);
    if (fault)
        return STG_E_READFAULT;
    return n == cb ? S_OK : S_FALSE;
}

HRESULT CMemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    if (pcbWritten)
        *pcbWritten = 0;
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    size_t n = cb;
    bool full = false;
    // The limit applies to the position, not to the number of bytes written. With a limit of 10
    // and position 8, writing 5 bytes stores 2 and answers STG_E_MEDIUMFULL. A write of zero bytes
    // at the limit succeeds.
    if (m_pos >= m_writeLimit) {
        n = 0;
        full = cb > 0;
    } else if (m_writeLimit - m_pos < n) {
        n = m_writeLimit - m_pos;
        full = true;
    }
    if (n) {
        // Grows only when the write passes the end. If the position lay beyond it, resize fills
        // the gap with zeros: 4 bytes of data and a 2-byte write at 6 give 8 bytes, with 4 and 5
        // zero.
        if (m_pos + n > m_data.size())
            m_data.resize(m_pos + n);
        std::memcpy(m_data.data() + m_pos, pv, n);
        m_pos += n;
    }
    if (pcbWritten)
        *pcbWritten = static_cast<ULONG>(n);
    return full ? STG_E_MEDIUMFULL : S_OK;
}

HRESULT CMemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    int64_t base;
    switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<int64_t>(m_pos); break;
    case STREAM_SEEK_END: base = static_cast<int64_t>(m_data.size()); break;
    default: return STG_E_INVALIDFUNCTION;
    }
    // A target past the end is accepted, and the data does not grow until something is written
    // there. A refused seek leaves the position as it was.
    const int64_t target = seekTarget(base, move.QuadPart);
    if (target < 0)
        return STG_E_INVALIDFUNCTION;
    m_pos = static_cast<size_t>(target);
    if (newPosition)
        newPosition->QuadPart = static_cast<uint64_t>(target);
    return S_OK;
}

HRESULT CMemoryStream::SetSize(ULARGE_INTEGER newSize)
{
    if (newSize.QuadPart > m_writeLimit)
        return STG_E_MEDIUMFULL;
    // Growth adds zero bytes. The position stays put, even when the stream shrinks below it.
    m_data.resize(static_cast<size_t>(newSize.QuadPart));
    return S_OK;
}

HRESULT CMemoryStream::Commit(DWORD) { return S_OK; }

HRESULT CMemoryStream::Stat(STATSTG* stat, DWORD)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = m_data.size();
    return S_OK;
}

// --- CFileStream ------------------------------------------------------------------

namespace {

// No space, quota used up and file too large all count as a full medium; other errors are write
// faults.
HRESULT writeError(int err)
{
    return (err == ENOSPC || err == EDQUOT || err == EFBIG) ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

} // namespace

HRESULT CFileStream::Open(const std::string& path, DWORD mode, CFileStream** ppStream)
{
    if (!ppStream)
        return STG_E_INVALIDPOINTER;
    *ppStream = nullptr;
    int flags = O_CLOEXEC;
    // The low two bits hold the access mode; the value 3 names none and is refused.
    switch (mode & 0x3) {
    case STGM_READ: flags |= O_RDONLY; break;
    case STGM_WRITE: flags |= O_WRONLY; break;
    case STGM_READWRITE: flags |= O_RDWR; break;
    default: return STG_E_INVALIDFUNCTION;
    }
    if (mode & STGM_CREATE) {
        // Creating also truncates, which needs write access; POSIX leaves O_TRUNC with O_RDONLY
        // undefined.
        if ((mode & 0x3) == STGM_READ)
            return STG_E_INVALIDFUNCTION;
        flags |= O_CREAT | O_TRUNC;
    }
    // Without STGM_CREATE a file opened for writing keeps its contents and must exist. The process
    // umask still narrows the 0666 permissions.
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return STG_E_FILENOTFOUND;
        if (err == EACCES || err == EPERM || err == EROFS)
            return STG_E_ACCESSDENIED;
        return HRESULT_FROM_WIN32(0x1F); // ERROR_GEN_FAILURE
    }
    *ppStream = new CFileStream(fd);
    return S_OK;
}

CFileStream::~CFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HRESULT CFileStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    if (pcbRead)
        *pcbRead = 0;
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    size_t done = 0;
    // One read call may deliver less than asked before the end of the file, so the loop goes on
    // until cb bytes or a zero return. With 10 bytes left and cb 16 it gets 10, then 0, and
    // answers S_FALSE. A call interrupted by a signal is retried.
    while (done < cb) {
        const ssize_t n = ::read(m_fd, static_cast<char*>(pv) + done, cb - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (pcbRead)
                *pcbRead = static_cast<ULONG>(done);
            return STG_E_READFAULT;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (pcbRead)
        *pcbRead = static_cast<ULONG>(done);
    return done == cb ? S_OK : S_FALSE;
}

HRESULT CFileStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    if (pcbWritten)
        *pcbWritten = 0;
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    size_t done = 0;
    while (done < cb) {
        const ssize_t n = ::write(m_fd, static_cast<const char*>(pv) + done, cb - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            if (pcbWritten)
                *pcbWritten = static_cast<ULONG>(done);
            return writeError(err);
        }
        // No progress without an error is treated as a full medium; going on could loop forever.
        if (n == 0) {
            if (pcbWritten)
                *pcbWritten = static_cast<ULONG>(done);
            return STG_E_MEDIUMFULL;
        }
        done += static_cast<size_t>(n);
    }
    if (pcbWritten)
        *pcbWritten = static_cast<ULONG>(done);
    return S_OK;
}

HRESULT CFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    int whence;
    switch (origin) {
    case STREAM_SEEK_SET: whence = SEEK_SET; break;
    case STREAM_SEEK_CUR: whence = SEEK_CUR; break;
    case STREAM_SEEK_END: whence = SEEK_END; break;
    default: return STG_E_INVALIDFUNCTION;
    }
    // The kernel does the range check: EINVAL stands for a target before the start. Seeking past
    // the end is allowed for regular files.
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(move.QuadPart), whence);
    if (pos < 0)
        return errno == EINVAL ? STG_E_INVALIDFUNCTION : STG_E_SEEKERROR;
    if (newPosition)
        newPosition->QuadPart = static_cast<uint64_t>(pos);
    return S_OK;
}

HRESULT CFileStream::SetSize(ULARGE_INTEGER newSize)
{
    // off_t is signed, so a larger size would turn negative in the cast. As in the memory stream,
    // resizing leaves the position alone.
    if (newSize.QuadPart > static_cast<uint64_t>(INT64_MAX))
        return STG_E_INVALIDFUNCTION;
    if (::ftruncate(m_fd, static_cast<off_t>(newSize.QuadPart)) != 0)
        return writeError(errno);
    return S_OK;
}

HRESULT CFileStream::Commit(DWORD)
{
    // EINVAL and EROFS mean that the descriptor does not support syncing, as with a pipe, so they
    // count as success.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        return writeError(errno);
    return S_OK;
}

HRESULT CFileStream::Stat(STATSTG* stat, DWORD)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return STG_E_ACCESSDENIED;
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<uint64_t>(st.st_size);
    return S_OK;
}
