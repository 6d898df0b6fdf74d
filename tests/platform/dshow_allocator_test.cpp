// Samples and the allocator: fixed pool, exhaustion, waiting, decommit.
#include "dshow/MemAllocator.h"
#include "dshow/RingQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

namespace {

// Exercises the media sample allocators through the order they require: set properties, commit,
// get buffers, release them, decommit. The fixture owns one CMemAllocator reference, which keeps
// the pool alive beside the samples taken from it, and configure sets a pool of fixed size. The
// remaining tests stand alone and cover the sample's own fields, an allocator whose samples borrow
// memory from the caller, and a ring queue that must keep its order.
class DShowAllocator : public ::testing::Test {
protected:
    void SetUp() override
    {
        alloc = new CMemAllocator("test allocator", nullptr);
        // A new allocator starts without a reference; this one keeps it alive until TearDown gives
        // it back.
        alloc->AddRef();
    }
    void TearDown() override { alloc->Release(); }

    void configure(long count, long size, long align = 16)
    {
        ALLOCATOR_PROPERTIES want{count, size, align, 0}, got{};
        ASSERT_EQ(alloc->SetProperties(&want, &got), S_OK);
        EXPECT_EQ(got.cBuffers, count);
        EXPECT_EQ(got.cbBuffer, size);
    }

    CMemAllocator* alloc = nullptr;
};

TEST_F(DShowAllocator, RefusesBadPropertiesAndUncommittedUse)
{
    struct Case {
        ALLOCATOR_PROPERTIES props;
        HRESULT expected;
    };
    // The fields are buffer count, buffer size, alignment and prefix. An alignment of 3 fails
    // because it is not a power of two.
    const Case cases[] = {
        {{0, 100, 1, 0}, E_INVALIDARG},
        {{2, 0, 1, 0}, E_INVALIDARG},
        {{2, 100, 3, 0}, VFW_E_BADALIGN},
        {{2, 100, 1, -1}, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        ALLOCATOR_PROPERTIES want = c.props, got{};
        EXPECT_EQ(alloc->SetProperties(&want, &got), c.expected);
    }
    // None of the refused properties may have been kept, so the allocator still has no size to
    // commit.
    EXPECT_EQ(alloc->Commit(), VFW_E_SIZENOTSET);
    IMediaSample* sample = nullptr;
    EXPECT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(sample, nullptr);

    configure(2, 100);
    ASSERT_EQ(alloc->Commit(), S_OK);
    ALLOCATOR_PROPERTIES want{3, 100, 1, 0}, got{};
    EXPECT_EQ(alloc->SetProperties(&want, &got), VFW_E_ALREADY_COMMITTED);
}

TEST_F(DShowAllocator, ReusesItsBuffersAndAnswersTimeoutWhenExhausted)
{
    configure(3, 256, 64);
    ASSERT_EQ(alloc->Commit(), S_OK);
    std::set<BYTE*> seen;
    for (int round = 0; round < 5; ++round) {
        IMediaSample* samples[3] = {};
        for (auto& s : samples) {
            // Without AM_GBF_NOWAIT a request to an empty pool would block, and the fourth request
            // below would hang the test.
            ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
            BYTE* p = nullptr;
            s->GetPointer(&p);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << "aligned as asked";
            EXPECT_EQ(s->GetSize(), 256);
            EXPECT_EQ(s->GetActualDataLength(), 256);
            seen.insert(p);
            // Dirties the sample on purpose, so that the checks after the loop can tell whether
            // the pool resets it.
            s->SetDiscontinuity(TRUE);
            s->SetActualDataLength(3);
        }
        IMediaSample* extra = nullptr;
        EXPECT_EQ(alloc->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
        EXPECT_EQ(alloc->OutstandingBuffers(), 3);
        for (auto& s : samples)
            s->Release();
    }
    // Five rounds of three make 15 requests, yet just three addresses appear.
    EXPECT_EQ(seen.size(), 3u) << "no buffer is allocated per sample";

    // A buffer handed out again starts clean.
    IMediaSample* s = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(s->GetActualDataLength(), 256);
    REFERENCE_TIME t0, t1;
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    s->Release();
}

TEST_F(DShowAllocator, GetBufferWaitsUntilABufferComesBackOrDecommit)
{
    configure(1, 64);
    ASSERT_EQ(alloc->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    // launch::async forces a separate thread; a deferred task would not start until get, and
    // wait_for would report deferred rather than timeout.
    auto waiter = std::async(std::launch::async, [this] {
        IMediaSample* s = nullptr;
        const HRESULT hr = alloc->GetBuffer(&s, nullptr, nullptr, 0);
        // Gives the only buffer back, or the next GetBuffer in the test would block for good.
        if (s)
            s->Release();
        return hr;
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "must block";
    held->Release();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), S_OK);

    ASSERT_EQ(alloc->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    auto stopped = std::async(std::launch::async, [this] {
        IMediaSample* s = nullptr;
        return alloc->GetBuffer(&s, nullptr, nullptr, 0);
    });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Succeeds although held is still out, and wakes the blocked request with VFW_E_NOT_COMMITTED.
    EXPECT_EQ(alloc->Decommit(), S_OK);
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), VFW_E_NOT_COMMITTED);
    // The outstanding sample stays usable until released.
    BYTE* p = nullptr;
    held->GetPointer(&p);
    p[0] = 1;
    held->Release();
    EXPECT_EQ(alloc->OutstandingBuffers(), 0);
}

TEST_F(DShowAllocator, SampleKeepsItsAllocatorAlive)
{
    configure(1, 8);
    ASSERT_EQ(alloc->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    const LONG before = ComModuleObjectCount();
    alloc->Release(); // the test's reference goes; the sample's holds it
    EXPECT_EQ(ComModuleObjectCount(), before);
    s->Release();
    EXPECT_EQ(ComModuleObjectCount(), before - 1);
    // The allocator went with its last sample, so TearDown needs a new one to release.
    alloc = new CMemAllocator("test allocator", nullptr);
    alloc->AddRef();
}

TEST(DShowMediaSample, TimesLengthsAndTypes)
{
    auto* alloc = new CMemAllocator("sample test", nullptr);
    alloc->AddRef();
    ALLOCATOR_PROPERTIES want{1, 100, 1, 0}, got{};
    ASSERT_EQ(alloc->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(alloc->Commit(), S_OK);
    IMediaSample* s = nullptr;
    REFERENCE_TIME start = 10, stop = 20;
    ASSERT_EQ(alloc->GetBuffer(&s, &start, &stop, 0), S_OK);

    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(s->GetTime(&a, &b), S_OK);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    REFERENCE_TIME only = 30;
    s->SetTime(&only, nullptr);
    // With a start time alone the sample reports a stop one unit later, 30 and 31, and a success
    // code that says the stop is not real.
    EXPECT_EQ(s->GetTime(&a, &b), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(a, 30);
    EXPECT_EQ(b, 31);
    s->SetTime(nullptr, nullptr);
    EXPECT_EQ(s->GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);

    EXPECT_EQ(s->SetActualDataLength(100), S_OK);
    // The buffer holds 100 bytes: 100 is accepted, 101 and -1 are refused, and a refused call
    // leaves the stored length alone.
    EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(-1), E_INVALIDARG);
    EXPECT_EQ(s->GetActualDataLength(), 100);

    AM_MEDIA_TYPE* pmt = nullptr;
    EXPECT_EQ(s->GetMediaType(&pmt), S_FALSE);
    EXPECT_EQ(pmt, nullptr);
    CMediaType audio(&MEDIATYPE_Audio);
    EXPECT_EQ(s->SetMediaType(&audio), S_OK);
    ASSERT_EQ(s->GetMediaType(&pmt), S_OK);
    EXPECT_EQ(pmt->majortype, MEDIATYPE_Audio);
    // The caller owns the type it received and must free it.
    DeleteMediaType(pmt);

    s->Release();
    alloc->Release();
}

TEST(DShowWrapAllocator, SamplesPointWhereTheTakerSaysAndForgetItOnReturn)
{
    auto* wrap = new CWrapAllocator("wrap test", nullptr);
    wrap->AddRef();
    ALLOCATOR_PROPERTIES want{2, 4096, 16, 0}, got{};
    ASSERT_EQ(wrap->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(got.cbBuffer, 4096) << "reported for downstream's sizing";
    ASSERT_EQ(wrap->Commit(), S_OK);

    std::vector<BYTE> memory(100);
    IMediaSample* s = nullptr;
    ASSERT_EQ(wrap->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    // Starts non-null so that GetPointer must actually write null.
    BYTE* p = memory.data();
    EXPECT_EQ(s->GetPointer(&p), S_OK);
    EXPECT_EQ(p, nullptr) << "no memory of its own";
    EXPECT_EQ(s->GetSize(), 0);

    auto* sample = static_cast<CMediaSample*>(s);
    EXPECT_EQ(sample->SetPointer(memory.data() + 10, -1), E_INVALIDARG);
    EXPECT_EQ(sample->SetPointer(nullptr, 5), E_INVALIDARG);
    // Lends bytes 10 to 59 of memory. Size and data length both become 50, and the vector has to
    // outlive this use.
    ASSERT_EQ(sample->SetPointer(memory.data() + 10, 50), S_OK);
    s->GetPointer(&p);
    EXPECT_EQ(p, memory.data() + 10);
    EXPECT_EQ(s->GetSize(), 50);
    EXPECT_EQ(s->GetActualDataLength(), 50);
    EXPECT_EQ(s->SetActualDataLength(51), VFW_E_BUFFER_OVERFLOW) << "bounded by the lent bytes";
    s->Release();

    // Takes both samples of the pool of two, so the one that was lent memory must be among them.
    ASSERT_EQ(wrap->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    IMediaSample* other = nullptr;
    ASSERT_EQ(wrap->GetBuffer(&other, nullptr, nullptr, 0), S_OK);
    for (IMediaSample* back : {s, other}) {
        back->GetPointer(&p);
        EXPECT_EQ(p, nullptr) << "a sample handed out again no longer points into the last taker's memory";
        EXPECT_EQ(back->GetSize(), 0);
        back->Release();
    }
    wrap->Release();

    // A pool buffer is the allocator's, not the taker's to move.
    auto* pool = new CMemAllocator("pool", nullptr);
    pool->AddRef();
    ASSERT_EQ(pool->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(pool->Commit(), S_OK);
    ASSERT_EQ(pool->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(static_cast<CMediaSample*>(s)->SetPointer(memory.data(), 10), E_UNEXPECTED);
    EXPECT_EQ(s->GetSize(), 4096);
    s->Release();
    pool->Release();
}

TEST(DShowRingQueue, KeepsOrderAcrossWrapAndGrowth)
{
    RingQueue<int> q;
    q.reserve(4);
    // next numbers the pushes and expected the pops, so a lost, repeated or reordered item breaks
    // the match.
    int next = 0, expected = 0;
    // Wrap the array first, then grow it while wrapped, then wrap the grown one.
    for (int round : {3, 2, 3, 9, 1, 20}) {
        // Each round pops half its pushes plus one. The queue peaks at 3, 3 and 4 items, then at
        // 11 in the fourth round, beyond the reserved 4; 15 are left for the final loop.
        for (int i = 0; i < round; ++i)
            q.push(next++);
        for (int i = 0; i < round / 2 + 1 && !q.empty(); ++i)
            EXPECT_EQ(q.pop(), expected++);
    }
    while (!q.empty())
        EXPECT_EQ(q.pop(), expected++);
    EXPECT_EQ(expected, next);
    EXPECT_EQ(q.size(), 0u);
}

} // namespace
