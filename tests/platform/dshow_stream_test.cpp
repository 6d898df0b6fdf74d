// Memory and file streams: short reads, seeks, injected and real write failures.
#include "dshow/Stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Checks the memory and file streams through their IStream calls, comparing each result code with
// the byte count and the bytes that arrive. The calls of a test mostly share one stream, so its
// position and size carry over and the order of the checks matters. The memory stream can be told
// to fail after a given number of bytes; the file tests work in a folder made before each test and
// removed after it.
LARGE_INTEGER at(int64_t v)
{
    LARGE_INTEGER li;
    li.QuadPart = v;
    return li;
}

TEST(DShowMemoryStream, ReadsWritesSeeksAndReportsShortReads)
{
    CMemoryStream s;
    ULONG n = 0;
    EXPECT_EQ(s.Write("abcdef", 6, &n), S_OK);
    EXPECT_EQ(n, 6u);
    ULARGE_INTEGER pos;
    EXPECT_EQ(s.Seek(at(2), STREAM_SEEK_SET, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 2u);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 3, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "cde");
    // The read from 2 moved the position to 5, so one of the six bytes is left and n tells how
    // much of buf is new.
    EXPECT_EQ(s.Read(buf, 3, &n), S_FALSE) << "fewer bytes than asked";
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(s.Read(buf, 3, &n), S_FALSE);
    EXPECT_EQ(n, 0u);

    EXPECT_EQ(s.Seek(at(-1), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 5u);
    // The position is 5 here, so moving by -10 would land at -5.
    EXPECT_EQ(s.Seek(at(-10), STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION) << "before the start";
    EXPECT_EQ(s.Seek(at(0), 7, nullptr), STG_E_INVALIDFUNCTION);

    // Writing past the end after a seek fills the gap with zeros.
    EXPECT_EQ(s.Seek(at(8), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(s.Write("z", 1, nullptr), S_OK);
    // Bytes 0 to 5 existed and the write went in at 8, so the size becomes 9 and bytes 6 and 7 are
    // the gap.
    EXPECT_EQ(s.Data().size(), 9u);
    EXPECT_EQ(s.Data()[6], 0);

    STATSTG st{};
    EXPECT_EQ(s.Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 9u);
    ULARGE_INTEGER size;
    size.QuadPart = 4;
    EXPECT_EQ(s.SetSize(size), S_OK);
    EXPECT_EQ(s.Data().size(), 4u);
}

TEST(DShowMemoryStream, InjectedFailuresKeepTheBytesBeforeThem)
{
    CMemoryStream w;
    w.SetWriteLimit(5);
    ULONG n = 0;
    EXPECT_EQ(w.Write("abc", 3, &n), S_OK);
    // Three of the five allowed bytes are used, so two of these four still go in, and n reports
    // them although the call fails.
    EXPECT_EQ(w.Write("defg", 4, &n), STG_E_MEDIUMFULL);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(w.Data().begin(), w.Data().end()), "abcde");
    EXPECT_EQ(w.Write("x", 1, &n), STG_E_MEDIUMFULL);
    EXPECT_EQ(n, 0u);

    CMemoryStream r(std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
    r.SetReadFailAfter(4);
    uint8_t buf[4];
    EXPECT_EQ(r.Read(buf, 3, &n), S_OK);
    EXPECT_EQ(r.Read(buf, 3, &n), STG_E_READFAULT);
    EXPECT_EQ(n, 1u);
    // The first read took 1, 2 and 3, so the one byte delivered before the fault is 4.
    EXPECT_EQ(buf[0], 4);
}

TEST(DShowMemoryStream, CountsReferencesAndAnswersItsInterfaces)
{
    auto* s = new CMemoryStream();
    IStream* stream = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
    void* other = nullptr;
    EXPECT_EQ(s->QueryInterface(IID_IPersist, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Creation gives one reference and the successful QueryInterface a second; the refused one
    // adds none, so the releases count down to 1 and 0.
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
}

class DShowFileStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs, and the tests of one run, out of
        // each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("k3_dshow_stream_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(DShowFileStream, WritesThenReadsWithShortReadsAsSFalse)
{
    const std::string path = (dir / "state.bin").string();
    CFileStream* w = nullptr;
    ASSERT_EQ(CFileStream::Open(path, STGM_WRITE | STGM_CREATE, &w), S_OK);
    ULONG n = 0;
    EXPECT_EQ(w->Write("0123456789", 10, &n), S_OK);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(w->Commit(0), S_OK);
    w->Release();

    CFileStream* r = nullptr;
    ASSERT_EQ(CFileStream::Open(path, STGM_READ, &r), S_OK);
    STATSTG st{};
    EXPECT_EQ(r->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 10u);
    char buf[16] = {};
    EXPECT_EQ(r->Seek(at(6), STREAM_SEEK_SET, nullptr), S_OK);
    // From position 6 only 4 of the 10 bytes remain, so asking for 8 is a short read and not an
    // error.
    EXPECT_EQ(r->Read(buf, 8, &n), S_FALSE);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, n), "6789");
    EXPECT_EQ(r->Read(buf, 1, &n), S_FALSE);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(r->Write("x", 1, &n), STG_E_WRITEFAULT) << "opened for reading";
    r->Release();
}

TEST_F(DShowFileStream, OpenFailuresAndAFullMedium)
{
    CFileStream* s = nullptr;
    EXPECT_EQ(CFileStream::Open((dir / "missing").string(), STGM_READ, &s), STG_E_FILENOTFOUND);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(CFileStream::Open((dir / "no" / "such" / "dir").string(), STGM_WRITE | STGM_CREATE, &s),
              STG_E_FILENOTFOUND);

    // A full medium: a node of the full device (1, 7) made in the test's own
    // folder, never the system's /dev.
    const std::string full = (dir / "full").string();
    if (::mknod(full.c_str(), S_IFCHR | 0600, ::makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here (needs root)";
    ASSERT_EQ(CFileStream::Open(full, STGM_WRITE, &s), S_OK);
    // Starts at 99 so that the 0 checked below must have been written by the failing call.
    ULONG n = 99;
    EXPECT_EQ(s->Write("abc", 3, &n), STG_E_MEDIUMFULL);
    EXPECT_EQ(n, 0u);
    s->Release();
}

} // namespace
